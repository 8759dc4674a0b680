// The backend of a workspace holding nothing yet, for tests that walk every page: each page
// shows its empty list, its own settings or its form as a new workspace shows them.
import { ALL_PERMISSION_CODES } from "../lib/permissions";
import { signedIn, type Handler } from "./appHarness";

const TENANT = { id: "t1", name: "Acme Traders", settings: {}, version: 1, locationOptions: [] };
const LOYALTY = {
  id: "l1",
  tenantId: "t1",
  enabled: true,
  conversionMode: "fixed_value",
  conversionValue: "1",
  earnBasis: "post_discount_post_tax",
  version: 1,
  createdAt: "2027-01-01T00:00:00Z",
  updatedAt: "2027-01-01T00:00:00Z",
};

/** Every command answered as by an empty workspace: lists empty, the tenant's settings its own. */
export const emptyWorkspace = new Proxy({} as Record<string, Handler>, {
  get: (_, command: string): Handler => {
    if (command === "auth_restore_session") return () => signedIn([...ALL_PERMISSION_CODES]);
    if (command === "foundation_get_tenant_settings") return () => TENANT;
    if (command === "customer_programs_loyalty_get_settings") return () => LOYALTY;
    if (/list|search|history|lines|items|runs|queue/.test(command)) return () => [];
    return () => null;
  },
});

// A field a user types a record's value into: text or a number, not a type-ahead list or a date,
// nor a list's filter.
export const TYPED_FIELD =
  "input:is([type=text],[type=number],[type=email],[type=tel],:not([type])):not([role=combobox]), textarea";
