import { describe, expect, it } from "vitest";
import {
  investorFormOf,
  investorRequest,
  validateInvestorForm,
  type InvestorForm,
} from "./investorModel";
import type { InvestorRecord } from "./investorsApi";

const stored: InvestorRecord = {
  id: "i1",
  code: "INV-2026-00001",
  name: "Amina",
  investorType: "company",
  phone: "0300",
  status: "active",
  version: 3,
  createdAt: "2026-01-01T00:00:00+00:00",
  updatedAt: "2026-01-01T00:00:00+00:00",
};

describe("investor form", () => {
  it.each<[Partial<InvestorForm>, boolean, Record<string, string>]>([
    [{ name: " " }, false, { name: "errors.nameRequired" }],
    [{ code: " " }, true, { code: "errors.codeRequired" }],
    [{ code: "" }, false, {}],
    [{ investorType: "" }, false, { investorType: "errors.typeRequired" }],
    [{ email: "a@b" }, false, { email: "errors.emailInvalid" }],
    [{ email: "a@b.pk" }, false, {}],
  ])("checks %o (editing %s)", (change, editing, errors) => {
    const form = { ...investorFormOf(editing ? stored : undefined), name: "N", ...change };
    if (editing && change.code === undefined) form.code = stored.code;
    expect(validateInvestorForm(form, editing)).toEqual(errors);
  });

  it("sends no code on create and every field on update, left-out texts cleared", () => {
    const created = investorRequest({ ...investorFormOf(), name: " New ", code: "X" });
    expect(created).toEqual({
      name: "New",
      investorType: "individual",
      phone: undefined,
      email: undefined,
      address: undefined,
      notes: undefined,
    });
    const form = { ...investorFormOf(stored), phone: "", code: " INV-9 " };
    expect(investorRequest(form, stored)).toMatchObject({
      id: "i1",
      code: "INV-9",
      phone: undefined,
      status: "active",
      version: 3,
    });
  });
});
