// Query keys: arrays whose first element names the family. Only the families
// the built pages use are listed; each area adds its own beside them.
export const queryKeys = {
  tenant: {
    all: ["tenant"] as const,
    settings: () => ["tenant", "settings"] as const,
  },
  sync: {
    all: ["sync"] as const,
    status: () => ["sync", "status"] as const,
    queue: () => ["sync", "queue"] as const,
    auditLog: () => ["sync", "auditLog"] as const,
    recordActivity: (recordType: string, recordId: string) =>
      ["sync", "auditLog", recordType, recordId] as const,
    recovery: () => ["sync", "recovery"] as const,
  },
  app: {
    buildInfo: () => ["app", "buildInfo"] as const,
  },
};
