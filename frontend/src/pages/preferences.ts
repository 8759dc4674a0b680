// The device's runtime preferences as the sign-in and set-up pages use them.
import { invoke } from "../ipc/client";

export interface ProvisionReceipt {
  tenantId: string;
  slug?: string | null;
  name?: string | null;
  status?: string | null;
}

export interface RuntimePreferences {
  setupCompleted?: boolean;
  rememberDevice?: boolean;
  lastProvisionReceipt?: ProvisionReceipt | null;
  [key: string]: unknown;
}

export function getRuntimePreferences(): Promise<RuntimePreferences> {
  return invoke<RuntimePreferences>("foundation_get_runtime_preferences");
}

export function saveRuntimePreferences(prefs: RuntimePreferences): Promise<unknown> {
  return invoke("foundation_save_runtime_preferences", { prefs });
}

/** Reads, changes and writes back the preferences; failures are the caller's to ignore. */
export async function updateRuntimePreferences(change: Partial<RuntimePreferences>): Promise<void> {
  const prefs = await getRuntimePreferences();
  await saveRuntimePreferences({ ...prefs, ...change });
}
