// The employee register's commands behind the employees pages, with the cache
// family "employees".
import { invoke } from "../../ipc/client";
import { createEntityStore, familyKeys } from "../../ipc/entityStore";

export type EmployeeStatus = "active" | "inactive";
export type PayType = "monthly" | "daily" | "hourly";

export interface EmployeeRecord {
  id: string;
  tenantId: string;
  code: string;
  fullName: string;
  phone?: string;
  email?: string;
  department?: string;
  userId?: string;
  locationId?: string;
  status: EmployeeStatus;
  payType: PayType;
  baseRate?: string;
  joinDate?: string;
  designation?: string;
  cnic?: string;
  standardWorkingDays?: string;
  notes?: string;
  createdAt: string;
  updatedAt: string;
  version: number;
}

export const employeeKeys = familyKeys("employees");

export const employeeStore = createEntityStore<
  EmployeeRecord,
  undefined,
  Record<string, unknown>,
  { id: string; req: Record<string, unknown>; version: number }
>({
  queryKeys: employeeKeys,
  kind: "employee",
  entityLabel: "Employee",
  listPermission: "employee:list",
  listFn: () => invoke<EmployeeRecord[]>("hr_list_employees"),
  getFn: (id) => invoke<EmployeeRecord>("hr_get_employee", { id }),
  createFn: (req) => invoke<EmployeeRecord>("hr_create_employee", { req }),
  updateFn: ({ id, req, version }) =>
    invoke<EmployeeRecord>("hr_update_employee", { id, req: { ...req, version } }),
  deleteFn: (id) => invoke("hr_delete_employee", { id }),
  // The employee's page says why a delete was refused (attendance, an open
  // advance); the query client would say it a second time.
  mutationOptions: {
    create: { suppressErrorToast: true },
    update: { suppressErrorToast: true },
    delete: { suppressErrorToast: true },
  },
  toastKeys: {
    created: "staff:toasts.created",
    updated: "staff:toasts.updated",
    deleted: "staff:toasts.deleted",
  },
});
