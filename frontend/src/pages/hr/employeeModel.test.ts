import { describe, expect, it } from "vitest";
import { emptyEmployeeForm, validateEmployeeForm } from "./employeeModel";

describe("the employee editor's checks", () => {
  it.each([
    ["+92 300-1234567", undefined],
    ["0300 CALL ME", "form.errors.phoneInvalid"],
    ["0300 1234567 12345678", "form.errors.phoneTooLong"],
  ])("phone %j", (phone, error) => {
    expect(validateEmployeeForm({ ...emptyEmployeeForm(), fullName: "A", phone }).phone).toBe(
      error,
    );
  });
  it("checks the name, CNIC, amount and days", () => {
    const e = validateEmployeeForm({
      ...emptyEmployeeForm(),
      cnic: "35202 1234567 1",
      baseRate: "12,x",
      standardWorkingDays: "many",
    });
    expect(e.fullName).toBe("form.errors.nameRequired");
    expect(e.cnic).toBe("form.errors.cnicInvalid");
    expect(e.baseRate).toBe("form.errors.amountInvalid");
    expect(e.standardWorkingDays).toBe("form.errors.daysInvalid");
  });
});
