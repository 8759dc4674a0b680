// The product insight page in the running application: its pickers of
// product and branch say when their list could not be read, rather than
// offering none.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
import type { ReportDefinition } from "./reportsApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./ProductInsightPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const PRODUCT = "0190b7a2-6c1e-7a3b-9c4d-5e6f70810d01";

const INSIGHT: ReportDefinition = {
  id: "d-insight",
  tenantId: "t1",
  code: "product_insight",
  name: "Product Insight",
  parametersSchema: {
    category: "inventory",
    parameters: [
      { key: "product_id", type: "uuid", required: true },
      { key: "date_from", type: "date", required: true },
      { key: "date_to", type: "date", required: true },
    ],
  },
  exportFormats: [],
  status: "active",
  version: 0,
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("a picker whose list cannot be read", () => {
  it("says the products were not read, in place of a list with none, and offers them once read", async () => {
    let refuse = true;
    const backend = startApp("/reports/product-insight", {
      auth_restore_session: () => signedIn(["report:read", "product:list", "location:list"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [INSIGHT],
      catalog_list_products: () => {
        if (refuse) throw { code: "TRANSIENT", message: "database is locked" };
        return [{ id: PRODUCT, sku: "P-1", name: "Pipe" }];
      },
      inv_list_locations: () => [],
    });
    const form = await screen.findByRole("form", { name: "Product insight parameters" });
    expect(
      await within(form).findByText("A temporary error occurred. Please try again in a moment."),
    ).toBeTruthy();

    refuse = false;
    fireEvent.click(within(form).getByRole("button", { name: "Retry" }));
    const picker = within(form).getByLabelText("Product") as HTMLSelectElement;
    await waitFor(() =>
      expect([...picker.options].map((o) => o.textContent)).toEqual([
        "Choose a product",
        "P-1 · Pipe",
      ]),
    );
    expect(within(form).queryByRole("button", { name: "Retry" })).toBeNull();
    expect(backend.calls.filter((c) => c === "catalog_list_products")).toHaveLength(2);
  });
});

describe("a user whose role may not list the branches", () => {
  it("is offered every branch without a refusal, and is never sent the list", async () => {
    const backend = startApp("/reports/product-insight", {
      auth_restore_session: () => signedIn(["report:read", "product:list"]),
      trigger_sync: () => null,
      customer_programs_report_definition_list: () => [INSIGHT],
      catalog_list_products: () => [{ id: PRODUCT, sku: "P-1", name: "Pipe" }],
      inv_list_locations: () => {
        throw { code: "FORBIDDEN", message: "unauthorized: location:list" };
      },
    });
    const form = await screen.findByRole("form", { name: "Product insight parameters" });
    const products = within(form).getByLabelText("Product") as HTMLSelectElement;
    await waitFor(() => expect(products.options).toHaveLength(2));
    const branch = within(form).getByLabelText("Branch (optional)") as HTMLSelectElement;
    expect([...branch.options].map((o) => o.textContent)).toEqual(["All branches"]);
    expect(within(form).queryByRole("alert")).toBeNull();
    expect(backend.calls).not.toContain("inv_list_locations");
  });
});
