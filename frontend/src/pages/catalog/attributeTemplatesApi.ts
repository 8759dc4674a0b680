// The attribute template commands behind the attributes page, with their cache keys.
import { invoke } from "../../ipc/client";
import { createEntityStore, familyKeys, INVALIDATION_GROUPS } from "../../ipc/entityStore";
import type { AttributeTemplateRecord } from "./attributeTemplateModel";

export const attributeTemplateKeys = familyKeys("attributeTemplates");

export interface TemplateUpdate {
  id: string;
  req: Record<string, unknown>;
  version: number;
}

export const attributeTemplateStore = createEntityStore<
  AttributeTemplateRecord,
  undefined,
  Record<string, unknown>,
  TemplateUpdate
>({
  queryKeys: attributeTemplateKeys,
  kind: "attributeTemplate",
  entityLabel: "Attribute template",
  listPermission: "attribute_template:list",
  listFn: () => invoke<AttributeTemplateRecord[]>("catalog_list_attribute_templates"),
  getFn: (id) => invoke<AttributeTemplateRecord>("catalog_get_attribute_template", { id }),
  createFn: (req) => invoke<AttributeTemplateRecord>("catalog_create_attribute_template", { req }),
  // The expected version travels inside the request; a re-read version replaces it.
  updateFn: ({ id, req, version }) =>
    invoke<AttributeTemplateRecord>("catalog_update_attribute_template", {
      id,
      req: { ...req, version },
    }),
  deleteFn: (id) => invoke("catalog_delete_attribute_template", { id }),
  dependencyKeys: INVALIDATION_GROUPS.attributeTemplate
    .filter((f) => f !== "attributeTemplates")
    .map((f) => [f]),
  // The editor shows save failures on its form.
  mutationOptions: { create: { suppressErrorToast: true }, update: { suppressErrorToast: true } },
  toastKeys: {
    created: "catalog:attributes.toasts.created",
    updated: "catalog:attributes.toasts.updated",
    deleted: "catalog:attributes.toasts.deleted",
  },
});

/** The live templates offered by the product pages; undefined until read. */
export function useTemplateChoices(): {
  templates: AttributeTemplateRecord[] | undefined;
  error: unknown;
  /** True when the user's role may not list templates (they are never read then). */
  denied: boolean;
} {
  const query = attributeTemplateStore.useListQuery();
  const denied = !attributeTemplateStore.useCanList();
  const data = query.data;
  return {
    templates: data === undefined ? undefined : Array.isArray(data) ? data : data.items,
    error: query.error,
    denied,
  };
}
