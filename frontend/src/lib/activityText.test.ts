import { afterEach, describe, expect, it } from "vitest";
import { changeLanguage, i18next } from "../i18n";
import {
  actionText,
  activityFields,
  activityValue,
  fieldLabelText,
  recordKindText,
  referenceText,
  byWholeId,
} from "./activityText";
import { setDisplayLanguage } from "./format";

const CUSTOMER = "0190b7a2-6c1e-7a3b-9c4d-5e6f70810a01";
const NAMES = byWholeId(new Map([[CUSTOMER, "Faisal Builders"]]));
const t = () => i18next.t.bind(i18next);

afterEach(async () => {
  await changeLanguage("en");
  setDisplayLanguage("en");
});

describe("recorded values as a user reads them", () => {
  it.each([
    ["name", "Bolt M8", "Bolt M8", "Bolt M8"],
    ["quantity", "72.0000", "72", "72"],
    ["unitPrice", "14400.0000", "14,400", "14,400"],
    ["phone", "03001234567", "03001234567", "03001234567"],
    ["isActive", true, "Yes", "ہاں"],
    ["status", "confirmed", "Confirmed", "تصدیق شدہ"],
    ["customerType", "wholesale", "Wholesale", "تھوک"],
    ["quoteDate", "2026-12-01", "1 Dec 2026", "1 دسمبر، 2026"],
    ["notes", null, "—", "—"],
    ["invoiceNumbers", ["A-1", "B"], "A-1, B", "A-1, B"],
    ["items", [{ quantity: "1" }, { quantity: "2" }, { quantity: "3" }], "3 lines", "3 لائنیں"],
    ["items", [{ quantity: "1" }], "1 line", "1 لائن"],
    ["contact", { phone: "0300-1", email: null }, "Phone: 0300-1", "فون: 0300-1"],
    ["customerId", CUSTOMER, "Faisal Builders", "Faisal Builders"],
  ])("%s %j", async (label, value, english, urdu) => {
    expect(activityValue(t(), label, value, NAMES)).toBe(english);
    await changeLanguage("ur");
    expect(activityValue(t(), label, value, NAMES)).toBe(urdu);
  });

  it("writes times in the window's language and never shows an ISO time", async () => {
    // A moment shows on this computer's clock: mid-month, it is in December in every zone.
    const at = activityValue(t(), "confirmedAt", "2026-12-15T10:00:00Z")!;
    expect(at).toMatch(/Dec 2026/);
    expect(at).not.toContain("T10");
    await changeLanguage("ur");
    expect(activityValue(t(), "confirmedAt", "2026-12-15 10:00:00 UTC")).toMatch(/دسمبر/);
  });

  it("leaves out bookkeeping and ids nobody can name, and labels the rest", () => {
    const shown = activityFields(
      t(),
      [
        { label: "tenant_id", serverValue: "x" },
        { label: "updatedAt", serverValue: "2026-12-01T10:00:00Z" },
        { label: "supplierId", serverValue: "0190b7a2-6c1e-7a3b-9c4d-5e6f70810b99" },
        { label: "customerId", serverValue: CUSTOMER },
        { label: "creditLimit", serverValue: "1500.5000" },
        { label: "loyalty_tier", serverValue: "gold" },
      ],
      NAMES,
    );
    expect(shown.map((f) => [f.label, f.text])).toEqual([
      ["Customer", "Faisal Builders"],
      ["Credit limit", "1,500.5"],
      ["Loyalty tier", "gold"],
    ]);
  });
});

describe("kinds, actions, labels and references", () => {
  it("names tables, resource types and entity types as the record kinds users know", async () => {
    expect(
      ["sales_orders", "sales_order", "Sales Order", "advance", "inventory"].map((n) =>
        recordKindText(t(), n),
      ),
    ).toEqual(["Sales order", "Sales order", "Sales order", "Salary advance", "Stock movement"]);
    expect(recordKindText(t(), "mystery_things")).toBe("Mystery things");
    await changeLanguage("ur");
    expect(recordKindText(t(), "customers")).toBe("گاہک");
  });

  it("says what was done from the action code, the back end's label where it has no words", async () => {
    expect(actionText(t(), "customer:create", "Create")).toBe("Created");
    expect(actionText(t(), "sales_order:receive_payment", "Receive Payment")).toBe(
      "Payment received",
    );
    expect(actionText(t(), "widget:frobnicate", "Frobnicate")).toBe("Frobnicate");
    expect(fieldLabelText(t(), "unitPrice")).toBe("Unit price");
    await changeLanguage("ur");
    expect(actionText(t(), "customer:create", "Create")).toBe("بنایا");
    expect(fieldLabelText(t(), "unit_price")).toBe("فی اکائی قیمت");
  });

  it("names a record by its whole id only, never by a part of it", () => {
    // Made in the same minute as the customer: the same first characters.
    const neighbour = `${CUSTOMER.slice(0, 8)}-6c1e-7a3b-9c4d-5e6f70810b99`;
    expect(referenceText(CUSTOMER, NAMES)).toBe("Faisal Builders");
    expect(referenceText(CUSTOMER.toUpperCase(), NAMES)).toBe("Faisal Builders");
    expect(referenceText(neighbour, NAMES)).toBe("—");
    expect(referenceText(CUSTOMER.slice(0, 8), NAMES)).toBe(CUSTOMER.slice(0, 8));
    expect(referenceText("SO-2026-0007", NAMES)).toBe("SO-2026-0007");
  });
});

// The resource types and action codes the back end records, written out here
// rather than read from the catalogues, so that one it records without words
// shows up as a failure and not as English on the Urdu page.
const RECORDED_KINDS = [
  "attendance",
  "attribute_template",
  "commission_rule",
  "customer",
  "customer_points_ledger",
  "customer_points_ledger_entry",
  "damage_case",
  "delivery",
  "driver",
  "employee",
  "employee_evaluation",
  "equity_transaction",
  "evaluation",
  "evaluation_category",
  "evaluation_grade_band",
  "expense",
  "expense_category",
  "financial_transaction",
  "investment",
  "investment_ledger_entry",
  "investment_plan",
  "investment_profit_pool",
  "investor",
  "location",
  "loyalty_program_setting",
  "payroll_item",
  "payroll_run",
  "price_level",
  "product",
  "product_price",
  "production_order",
  "purchase_order",
  "purchase_return",
  "quotation",
  "salary_advance",
  "sales_order",
  "sales_return",
  "stock_take",
  "stock_take_line",
  "stock_transfer",
  "supplier",
  "uom",
  "uom_preset_label",
];
const RECORDED_ACTIONS = [
  "advance:cancel",
  "advance:create",
  "attendance:bulk_upsert_day",
  "attendance:delete",
  "attendance:upsert",
  "commission_rule:create",
  "customer:delete",
  "damage_case:complete",
  "delivery:assign_driver",
  "delivery:deliver",
  "delivery:dispatch",
  "delivery:save_pod",
  "delivery:update_full",
  "delivery:update_items",
  "delivery:update_notes",
  "equity_transaction:create",
  "investment:activate",
  "investment:cancel",
  "investment:close",
  "investment_plan:end",
  "investment_plan:pause",
  "loyalty:create_points_entry",
  "loyalty:expire_points_batch",
  "loyalty:update",
  "po:adjust_prices",
  "po:confirm",
  "po:correct_line",
  "po:receive",
  "product:archive",
  "product_price:upsert",
  "quotation:accept",
  "quotation:convert",
  "quotation:reject",
  "quotation:send",
  "sales_order:receive_payment",
  "sales_return:refund",
  "so:reorder",
  "stock_take:begin",
  "stock_take:update_line",
  "transaction:reallocate",
  "transaction:reverse",
  "uom_preset_label:set",
  "audit:read",
];

describe("every recorded kind and action in Urdu", () => {
  const latin = /[A-Za-z]/;
  const title = (code: string) =>
    code
      .split("_")
      .map((w) => w[0]!.toUpperCase() + w.slice(1))
      .join(" ");

  it('names each kind of record, as the audit log gives it ("Financial Transaction")', async () => {
    await changeLanguage("ur");
    const english = RECORDED_KINDS.filter((k) => latin.test(recordKindText(t(), title(k))));
    expect(english).toEqual([]);
  });

  it("labels the fields a stock count, a sales order and a location record", async () => {
    await changeLanguage("ur");
    const fields = ["location_name", "started_at", "shipping_amount", "bad_debt_amount"];
    expect(fields.filter((f) => latin.test(fieldLabelText(t(), f)))).toEqual([]);
  });

  it("says each action in words of its own", async () => {
    await changeLanguage("ur");
    const english = RECORDED_ACTIONS.filter((a) => latin.test(actionText(t(), a, title(a))));
    expect(english).toEqual([]);
  });
});
