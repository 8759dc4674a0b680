// The price levels of the tenant, with their cache keys.
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { isCommandError } from "../../ipc/errors";
import { useSession } from "../../state/session";

/** A price level as the back end writes it. */
export interface PriceLevelRecord {
  id: string;
  tenantId?: string;
  name: string;
  slug: string;
  description?: string;
  priority: number;
  isDefault: boolean;
  version: number;
  createdAt?: string;
  updatedAt?: string;
}

export const priceLevelKeys = familyKeys("priceLevels");

/** Levels by priority, then name. */
export function sortPriceLevels(levels: readonly PriceLevelRecord[]): PriceLevelRecord[] {
  return [...levels].sort((a, b) => a.priority - b.priority || a.name.localeCompare(b.name));
}

/** A build without the price level commands answers this way: it counts as having no levels. */
function notInThisBuild(err: unknown): boolean {
  return isCommandError(err) && err.message === "Command catalog_list_price_levels is not available in this build";
}

/** The tenant's price levels by priority; read only with "price_level:list". */
export function usePriceLevels() {
  const canList = useSession((s) => s.permissions.has("price_level:list"));
  return useQuery({
    enabled: canList,
    queryKey: priceLevelKeys.list(),
    queryFn: async () => {
      try {
        return sortPriceLevels(await invoke<PriceLevelRecord[]>("catalog_list_price_levels"));
      } catch (err) {
        if (notInThisBuild(err)) return [];
        throw err;
      }
    },
  });
}
