// An active monthly employee as the staff commands answer it, for the page
// tests of the staff pages.
import type { EmployeeRecord } from "../pages/hr/employeesApi";

export function employee(id: string, name: string, locationId?: string): EmployeeRecord {
  return {
    id,
    tenantId: "t1",
    code: id.toUpperCase(),
    fullName: name,
    ...(locationId ? { locationId } : {}),
    status: "active",
    payType: "monthly",
    baseRate: "30000.0000",
    createdAt: "2026-01-01T00:00:00Z",
    updatedAt: "2026-01-01T00:00:00Z",
    version: 0,
  };
}
