// The attribute template commands the product pages read, with their cache
// keys: the family "attributeTemplates".
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { useSession } from "../../state/session";

/** A template as the back end answers it; its schema is the stored JSON value. */
export interface AttributeTemplateRecord {
  id: string;
  tenantId?: string;
  name: string;
  slug?: string;
  description?: string | null;
  schema: unknown;
  isDefault?: boolean;
  isSystem?: boolean;
  version: number;
  createdAt?: string;
  updatedAt?: string;
}

export const attributeTemplateKeys = familyKeys("attributeTemplates");

/** The tenant's live templates, read for a user who holds "product:read". */
export function useAttributeTemplates() {
  const canRead = useSession((s) => s.permissions.has("product:read"));
  return useQuery({
    queryKey: attributeTemplateKeys.list(),
    queryFn: () => invoke<AttributeTemplateRecord[]>("catalog_list_attribute_templates"),
    enabled: canRead,
  });
}
