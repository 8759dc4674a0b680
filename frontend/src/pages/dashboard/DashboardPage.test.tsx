// The dashboard in the running application against a fake back end.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { changeLanguage } from "../../i18n";
import { cleanupApp, resetApp, signedIn, startApp, type Handler } from "../../test/appHarness";
import { wholePercentChange, type DashboardKpis } from "./dashboardModel";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./DashboardPage";
import * as pages from "../../app/pages";

// Which pages count as built is the route table's; the tests below set it
// themselves, so that they hold as more pages are built.
vi.mock("../../app/pages", async (original) => {
  const actual = await original<typeof import("../../app/pages")>();
  return { ...actual, isBuiltPath: vi.fn(actual.isBuiltPath) };
});
const builtPaths = (paths: string[] | "all") =>
  vi
    .mocked(pages.isBuiltPath)
    .mockImplementation((path) => paths === "all" || paths.includes(path));

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const KPIS: DashboardKpis = {
  totalProducts: 1280,
  activeCustomers: 342,
  pendingOrders: 17,
  readyToConfirmCount: 5,
  monthlyRevenue: "1250000.5000",
  stockInTransit: 3,
  pendingDeliveries: 9,
  activeDrivers: 4,
  returnsPending: 2,
  todayRevenue: "45000.0000",
  expensesThisMonth: "80000.0000",
  pendingInvoices: "315000.2500",
  investorCapital: "0.0000",
  productsChangePct: 1.2,
  customersChangePct: null,
  revenueChangePct: 12.6,
};

function start(
  permissions: string[],
  kpis: Partial<DashboardKpis> = {},
  overrides: Record<string, Handler> = {},
) {
  return startApp("/", {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    foundation_get_tenant_settings: () => ({
      id: "t1",
      name: "Tile Hub",
      currencyCode: "PKR",
      locale: "en-PK",
      version: 1,
    }),
    foundation_get_dashboard_stats: () => ({
      kpis: { ...KPIS, ...kpis },
      inventoryBreakdown: [],
      weeklyRevenue: [],
      alerts: [],
      recentActivity: [],
    }),
    ...overrides,
  });
}

beforeEach(() => {
  resetApp();
  builtPaths("all");
});
afterEach(cleanupApp);

describe("revenue change", () => {
  it.each([
    [12.6, "+13%"],
    [-3.4, "-3%"],
    [0.4, "0%"],
    [-0.4, "0%"],
    [250, "+250%"],
    [null, null],
    [Number.NaN, null],
  ])("%s reads %s", (pct, text) => {
    expect(wholePercentChange(pct)).toBe(text);
  });
});

describe("dashboard", () => {
  // Rupees show without fraction digits.
  it("shows the four figures with the revenue change and the orders ready to confirm", async () => {
    start(["tenant:read"]);
    expect(await screen.findByRole("heading", { name: "Dashboard" })).toBeTruthy();
    expect(screen.getByText("Business overview and quick access to all modules")).toBeTruthy();
    await screen.findByTestId("monthly-revenue");
    for (const title of [
      "Monthly Revenue",
      "Pending Receivables",
      "Orders Pipeline",
      "Catalog & Accounts",
    ]) {
      expect(screen.getByText(title)).toBeTruthy();
    }
    expect(screen.getByTestId("monthly-revenue").textContent).toBe("PKR 1,250,000.50");
    expect(screen.getByTestId("monthly-revenue-note").textContent).toBe("+13% vs last month");
    expect(screen.getByTestId("pending-receivables").textContent).toBe("PKR 315,000.25");
    expect(screen.getByTestId("orders-pipeline").textContent).toBe("17");
    expect(screen.getByTestId("orders-pipeline-note").textContent).toBe("5 ready to confirm");
    expect(screen.getByTestId("catalog-accounts").textContent).toBe("1,280");
    expect(screen.getByTestId("catalog-accounts-note").textContent).toBe(
      "Products, with 342 active accounts",
    );
    // The panels lead to the order, delivery and return pages.
    const links = screen
      .getAllByRole("link", { name: "View all" })
      .map((a) => a.getAttribute("href"));
    expect(links).toEqual(["/sales-orders", "/deliveries", "/sales-returns"]);
  });

  it("leaves the change out when the back end has none", async () => {
    start(["tenant:read"], { revenueChangePct: null });
    await screen.findByTestId("monthly-revenue");
    expect(screen.queryByTestId("monthly-revenue-note")).toBeNull();
  });

  it("offers no action or link that leads to a page not built yet", async () => {
    builtPaths(["/products", "/deliveries"]);
    start(["tenant:read", "sales_order:create", "product:create", "delivery:list"]);
    const nav = await screen.findByRole("navigation", { name: "Quick actions" });
    expect([...nav.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual([
      "/products",
      "/deliveries",
    ]);
    // The panels still show their figures; only the built one offers "View all".
    await screen.findByTestId("monthly-revenue");
    expect(screen.getByText("Sales orders")).toBeTruthy();
    const links = screen
      .getAllByRole("link", { name: "View all" })
      .map((a) => a.getAttribute("href"));
    expect(links).toEqual(["/deliveries"]);
  });

  it("shows each quick action only with its permission", async () => {
    start(["tenant:read", "quotation:create", "delivery:list"]);
    const nav = await screen.findByRole("navigation", { name: "Quick actions" });
    const actions = [...nav.querySelectorAll("a")].map((a) => [
      a.textContent,
      a.getAttribute("href"),
    ]);
    expect(actions).toEqual([
      ["New Quotation", "/quotations"],
      ["Deliveries", "/deliveries"],
    ]);
    await cleanupApp();

    resetApp();
    start([
      "tenant:read",
      "sales_order:create",
      "product:create",
      "quotation:create",
      "delivery:list",
    ]);
    const all = await screen.findByRole("navigation", { name: "Quick actions" });
    expect([...all.querySelectorAll("a")].map((a) => a.textContent)).toEqual([
      "New Sales Order",
      "New Quotation",
      "New Product",
      "Deliveries",
    ]);
    await cleanupApp();

    resetApp();
    start(["tenant:read"]);
    await screen.findByTestId("monthly-revenue");
    expect(screen.queryByRole("navigation", { name: "Quick actions" })).toBeNull();
  });

  it("shows a load failure with a retry", async () => {
    let fail = true;
    start(
      ["tenant:read"],
      {},
      {
        foundation_get_dashboard_stats: () => {
          if (fail) throw { code: "INTERNAL", message: "database is locked" };
          return {
            kpis: KPIS,
            inventoryBreakdown: [],
            weeklyRevenue: [],
            alerts: [],
            recentActivity: [],
          };
        },
      },
    );
    expect(
      await screen.findByText(
        "An unexpected error occurred. Please contact support if this persists.",
      ),
    ).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(screen.getByTestId("orders-pipeline").textContent).toBe("17"));
  });

  it("shows its texts in Urdu", async () => {
    start(["tenant:read"]);
    await screen.findByTestId("monthly-revenue");
    await act(() => changeLanguage("ur"));
    expect(await screen.findByRole("heading", { name: "ڈیش بورڈ" })).toBeTruthy();
    expect(screen.getByText("ماہانہ آمدنی")).toBeTruthy();
    expect(screen.getByTestId("monthly-revenue-note").textContent).toBe(
      "پچھلے مہینے کے مقابلے میں +13%",
    );
  });

  it("says while the report figures are being prepared that its revenue reads the documents", async () => {
    let progress: unknown = {
      preparing: true,
      percent: 45,
      secondsLeft: 130,
      tables: [{ table: "local_recognized_sales", done: 45, total: 100, finished: false }],
    };
    start(["tenant:read"], {}, { reporting_kept_tables_progress: () => progress });
    expect((await screen.findByTestId("kept-tables-notice")).textContent).toBe(
      "Report figures are being prepared (45%). Reports read the documents meanwhile and may " +
        "be slower. About 3 minutes left.",
    );
    expect((await screen.findByTestId("monthly-revenue")).textContent).toBe("PKR 1,250,000.50");
    await act(() => changeLanguage("ur"));
    expect(screen.getByTestId("kept-tables-notice").textContent).toBe(
      "رپورٹ کے اعداد و شمار تیار کیے جا رہے ہیں (45%)۔ اس دوران رپورٹیں دستاویزات سے پڑھی جاتی ہیں اور سست ہو سکتی ہیں۔ تقریباً 3 منٹ باقی ہیں۔",
    );
    progress = { preparing: false, percent: 100, secondsLeft: null, tables: [] };
    await waitFor(() => expect(screen.queryByTestId("kept-tables-notice")).toBeNull(), {
      timeout: 20_000,
    });
  });
});
