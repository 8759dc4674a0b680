import { describe, expect, it } from "vitest";
import { setFormattingLocale } from "../../lib/format";
import type { CustomerRecord, SupplierRecord } from "./partiesApi";
import {
  emptyForm,
  formOf,
  matchesParty,
  partyFigures,
  requestOf,
  titleCase,
  validatePartyForm,
} from "./partyModel";

function customer(balance: string, limit = "0", status: "active" | "inactive" = "active") {
  return {
    id: balance + limit,
    tenantId: "t",
    code: "CUS-2026-00001",
    name: "Northside Hardware",
    customerType: "retail",
    contact: { phone: "+92 300-1234567" },
    invoiceNumbers: [],
    creditLimit: limit,
    currentBalance: balance,
    status,
    version: 0,
    createdAt: "",
    updatedAt: "",
  } as CustomerRecord;
}

describe("the party editor's checks", () => {
  setFormattingLocale("en-PK", "PKR");
  it.each([
    ["", "form.errors.phoneRequired"],
    ["0300 123 4567 ext 9", "form.errors.phoneInvalid"],
    ["+92 (300) 123-4567 000000", "form.errors.phoneTooLong"],
    ["0300 123456", "form.errors.phoneDigits"],
    ["0300-1234567", undefined],
  ])("phone %j", (phone, error) => {
    expect(validatePartyForm({ ...emptyForm(), name: "A", phone }).phone).toBe(error);
  });
  it("requires a name and a valid e-mail when one is given", () => {
    const errors = validatePartyForm({ ...emptyForm(), phone: "03001234567", email: "x@" });
    expect(errors.name).toBe("form.errors.nameRequired");
    expect(errors.email).toBe("form.errors.emailInvalid");
  });
});

describe("the parties list", () => {
  it("saves names with each word capitalised", () => {
    expect(titleCase("  northside   hardware co ")).toBe("Northside Hardware Co");
  });
  it("finds a party by the digits of its phone", () => {
    expect(matchesParty(customer("0"), "03001234567".slice(1))).toBe(true);
    expect(matchesParty(customer("0"), "northside")).toBe(true);
    expect(matchesParty(customer("0"), "south")).toBe(false);
  });
  it("adds balances exactly and counts credit alerts", () => {
    const f = partyFigures([
      customer("0.1"),
      customer("0.2", "0.15"),
      customer("-5.5"),
      customer("0", "0", "inactive"),
    ]);
    expect(f.receivable).toBe("0.3000");
    expect(f.advances).toBe("-5.5000");
    expect(f.advanceCount).toBe(1);
    expect(f.creditAlerts).toBe(1);
    expect(f.inactive).toBe(1);
  });
});

describe("an edit's request", () => {
  it("keeps the address and contact parts the editor does not show", () => {
    const supplier = {
      id: "s1",
      tenantId: "t",
      code: "SUP-2026-00001",
      name: "Sitara Mills",
      contact: { phone: "+92 300-1234567", fax: "+92 21-5550100" },
      address: {
        line1: "Plot 4",
        line2: "Korangi Industrial Area",
        city: "Karachi",
        state: "Sindh",
        postalCode: "74900",
        country: "PK",
      },
      paymentTermsDays: 30,
      currencyCode: "PKR",
      currentBalance: "0",
      status: "active",
      version: 3,
      createdAt: "",
      updatedAt: "",
    } as SupplierRecord;
    const form = { ...formOf(supplier), name: "Sitara Mills Ltd", city: "Hyderabad" };
    expect(requestOf("supplier", form, true, supplier)).toMatchObject({
      contact: { phone: "+92 300-1234567", fax: "+92 21-5550100" },
      address: {
        line1: "Plot 4",
        line2: "Korangi Industrial Area",
        city: "Hyderabad",
        state: "Sindh",
        postalCode: "74900",
        country: "PK",
      },
    });
  });
});
