// The roles and permissions page ("/permissions"): the tenant's roles, and
// for the chosen role its members and the permission catalogue, where one
// permission at a time is granted or revoked. Roles can be created and
// deleted. Every change needs the connection: offline the page is read-only.
import { useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { Plus } from "lucide-react";
import {
  Alert,
  Badge,
  Button,
  Card,
  Field,
  Input,
  Spinner,
  PrimaryAction,
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { errorText } from "../../ipc/errors";
import { useEditRegion } from "../../shell/editGuard";
import { useSession } from "../../state/session";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import {
  useAccessMutations,
  usePermissions,
  useRole,
  useRoles,
  useUsers,
  type RoleRecord,
} from "./accessApi";
import { arrangePermissions, permissionMatches, resourceLabel } from "./roleModel";

export function RolesPage() {
  const { t } = useTranslation(["access", "common"]);
  const permissions = useSession((s) => s.permissions);
  const isOnline = useSession((s) => s.isOnline);
  const canCreate = permissions.has("role:create") && isOnline;
  const canUpdate = permissions.has("role:update") && isOnline;
  const canDelete = permissions.has("role:delete") && isOnline;

  const roles = useRoles();
  const list = useMemo(
    () => [...(roles.data ?? [])].sort((a, b) => a.name.localeCompare(b.name)),
    [roles.data],
  );
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const creator = useEditRegion();
  const selectedId =
    chosenId !== null && list.some((r) => r.id === chosenId) ? chosenId : (list[0]?.id ?? null);

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="roles-page">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("roles.title")}</h1>
          <p className="text-sm text-muted">{t("roles.subtitle")}</p>
        </div>
        {permissions.has("role:create") && (
          <PrimaryAction>
            <Button onClick={() => setCreating(true)} disabled={!canCreate || creating}>
              <Plus className="h-4 w-4" aria-hidden />
              {t("roles.newRole")}
            </Button>
          </PrimaryAction>
        )}
      </div>

      {!isOnline && <Alert tone="warning">{t("roles.readOnlyOffline")}</Alert>}

      {/* The new role's form is an editor of its own: its cancel asks while something typed is not saved. */}
      <div ref={creator.ref} className="contents">
        {creating && canCreate && (
          <CreateRoleForm
            onCancel={() => creator.ask(() => setCreating(false))}
            onDone={(created) =>
              creator.replace(() => {
                setCreating(false);
                setChosenId(created.id);
              })
            }
          />
        )}
      </div>

      {roles.isPending ? (
        <Spinner />
      ) : roles.isError ? (
        <LoadFailure
          error={roles.error}
          fallback={t("roles.loadFailed")}
          onRetry={() => void roles.refetch()}
        />
      ) : list.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("roles.empty")}</Card>
      ) : (
        <div className="grid gap-4 md:grid-cols-[16rem_1fr]">
          <nav
            aria-label={t("roles.list")}
            className="flex flex-col gap-1 rounded-xl border border-line bg-surface p-2"
          >
            {list.map((role) => (
              <button
                key={role.id}
                type="button"
                aria-pressed={role.id === selectedId}
                onClick={() => setChosenId(role.id)}
                className={`flex items-center justify-between gap-2 rounded-md px-3 py-2 text-start text-sm hover:bg-surface-2 ${
                  role.id === selectedId ? "bg-surface-2 font-semibold" : ""
                }`}
              >
                <span>{role.name}</span>
                {role.isSystem && <Badge>{t("roles.system")}</Badge>}
              </button>
            ))}
          </nav>
          {selectedId ? (
            <RoleDetail
              key={selectedId}
              roleId={selectedId}
              canUpdate={canUpdate}
              canDelete={canDelete}
              onDeleted={() => setChosenId(null)}
            />
          ) : (
            <Card className="text-sm text-muted">{t("roles.selectPrompt")}</Card>
          )}
        </div>
      )}
    </div>
  );
}

function RoleDetail({
  roleId,
  canUpdate,
  canDelete,
  onDeleted,
}: {
  roleId: string;
  canUpdate: boolean;
  canDelete: boolean;
  onDeleted: () => void;
}) {
  const { t } = useTranslation(["access", "common"]);
  const mayDelete = useSession((s) => s.permissions.has("role:delete"));
  const role = useRole(roleId);
  const catalogue = usePermissions();
  const users = useUsers();
  const { setPermission, deleteRole } = useAccessMutations();
  const [deleting, setDeleting] = useState<RoleRecord | null>(null);
  const [search, setSearch] = useState("");
  const [grantedOnly, setGrantedOnly] = useState(false);
  const roleName = role.data?.name;
  const groups = useMemo(
    () =>
      arrangePermissions(
        catalogue.data ?? [],
        (p) => permissionMatches(p, search) && (!grantedOnly || p.roles.includes(roleName ?? "")),
      ),
    [catalogue.data, search, grantedOnly, roleName],
  );

  if (role.isPending) return <Spinner />;
  if (role.isError) return <Alert>{errorText(role.error, t("roles.loadFailed"))}</Alert>;
  const current = role.data;
  const members = (users.data ?? []).filter((u) => u.roles.includes(current.name));

  return (
    <div className="flex flex-col gap-4" data-testid="role-detail">
      <Card className="flex flex-wrap items-start justify-between gap-3 p-4">
        <div>
          <h2 className="text-lg font-semibold">{current.name}</h2>
          {current.description && <p className="text-sm text-muted">{current.description}</p>}
          <div className="mt-1 flex gap-2">
            {current.isSystem && <Badge>{t("roles.system")}</Badge>}
            {current.isDefault && <Badge tone="info">{t("roles.default")}</Badge>}
          </div>
        </div>
        {mayDelete && (
          <Button
            size="sm"
            variant="danger"
            disabled={!canDelete || current.isSystem}
            title={current.isSystem ? t("roles.systemNotDeletable") : undefined}
            onClick={() => setDeleting(current)}
          >
            {t("roles.delete")}
          </Button>
        )}
      </Card>

      {users.data && (
        <Card className="p-4">
          <h3 className="mb-2 font-semibold">{t("roles.members")}</h3>
          {members.length === 0 ? (
            <p className="text-sm text-muted">{t("roles.noMembers")}</p>
          ) : (
            <ul aria-label={t("roles.members")} className="flex flex-col gap-1 text-sm">
              {members.map((u) => (
                <li key={u.id}>
                  <span className="font-medium">{u.fullName}</span>{" "}
                  <span className="ltr-field text-muted">{u.email}</span>
                </li>
              ))}
            </ul>
          )}
        </Card>
      )}

      <Card className="p-4">
        <h3 className="mb-2 font-semibold">{t("roles.permissions")}</h3>
        {catalogue.isPending ? (
          <Spinner />
        ) : catalogue.isError ? (
          <Alert>{errorText(catalogue.error, t("roles.loadFailed"))}</Alert>
        ) : (
          <div className="flex flex-col gap-4">
            <div className="flex flex-wrap items-center gap-3">
              <Input
                type="search"
                aria-label={t("roles.searchPermissions")}
                placeholder={t("roles.searchPermissions")}
                className="max-w-sm"
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
              <label className="flex items-center gap-2 text-sm">
                <input
                  type="checkbox"
                  checked={grantedOnly}
                  onChange={(e) => setGrantedOnly(e.target.checked)}
                />
                {t("roles.grantedOnly")}
              </label>
            </div>
            {groups.length === 0 && (
              <p className="text-sm text-muted">{t("roles.noPermissionMatches")}</p>
            )}
            {groups.map(({ category, resources, total }) => {
              const granted = (catalogue.data ?? []).filter(
                (p) => (p.category || p.resource) === category && p.roles.includes(current.name),
              ).length;
              return (
                <fieldset
                  key={category}
                  className="flex flex-col gap-2"
                  data-testid="permission-category"
                >
                  <legend className="flex w-full items-center justify-between gap-2 border-b border-line pb-1 text-sm font-semibold">
                    <span>
                      {t(`roles.categories.${category}`, { defaultValue: resourceLabel(category) })}
                    </span>
                    <span className="text-xs font-normal text-muted">
                      {t("roles.grantedCount", { granted, total })}
                    </span>
                  </legend>
                  {resources.map(({ resource, permissions: items }) => (
                    <div
                      key={resource}
                      className="grid gap-1 md:grid-cols-[10rem_1fr] md:items-start"
                    >
                      <div className="pt-1 text-xs font-medium text-muted">
                        {resourceLabel(resource)}
                      </div>
                      <div className="grid gap-1 md:grid-cols-2">
                        {items.map((p) => (
                          <label key={p.code} className="flex items-start gap-2 text-sm">
                            <input
                              type="checkbox"
                              className="mt-1"
                              aria-label={p.description ? `${p.description} (${p.code})` : p.code}
                              checked={p.roles.includes(current.name)}
                              // One change at a time: the catalogue waits for the answer.
                              disabled={
                                !canUpdate || setPermission.isPending || catalogue.isFetching
                              }
                              onChange={(e) =>
                                setPermission.mutate({
                                  roleId: current.id,
                                  code: p.code,
                                  granted: e.target.checked,
                                })
                              }
                            />
                            <span className="flex flex-col">
                              <span>{p.description || p.code}</span>
                              <span className="font-mono text-xs text-muted ltr-field">
                                {p.code}
                              </span>
                            </span>
                          </label>
                        ))}
                      </div>
                    </div>
                  ))}
                </fieldset>
              );
            })}
          </div>
        )}
      </Card>

      <ConfirmDeleteDialog
        open={deleting !== null}
        title={t("roles.confirmDelete.title")}
        body={t("roles.confirmDelete.body", { name: deleting?.name ?? "" })}
        confirmLabel={t("roles.confirmDelete.confirm")}
        busy={deleteRole.isPending}
        disabled={!canDelete}
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          if (deleting)
            deleteRole.mutate(deleting, {
              onSuccess: onDeleted,
              onSettled: () => setDeleting(null),
            });
        }}
      />
    </div>
  );
}

function CreateRoleForm({
  onCancel,
  onDone,
}: {
  onCancel: () => void;
  onDone: (created: RoleRecord) => void;
}) {
  const { t } = useTranslation(["access", "common"]);
  const { createRole } = useAccessMutations();
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [nameError, setNameError] = useState(false);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const trimmed = name.trim();
    setNameError(trimmed === "");
    if (trimmed === "") return;
    createRole.mutate(
      {
        name: trimmed,
        description: description.trim() === "" ? null : description.trim(),
        isDefault: false,
      },
      { onSuccess: (created) => onDone(created) },
    );
  };

  return (
    <Card className="p-4">
      <form
        onSubmit={submit}
        aria-label={t("roles.createTitle")}
        className="flex flex-col gap-3"
        noValidate
      >
        <h2 className="text-lg font-semibold">{t("roles.createTitle")}</h2>
        <div className="grid gap-3 md:grid-cols-2">
          <Field
            id="new-role-name"
            label={t("roles.form.name")}
            error={nameError ? t("roles.form.nameRequired") : undefined}
          >
            <Input
              id="new-role-name"
              value={name}
              aria-invalid={nameError}
              onChange={(e) => setName(e.target.value)}
            />
          </Field>
          <Field id="new-role-description" label={t("roles.form.description")}>
            <Input
              id="new-role-description"
              value={description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </Field>
        </div>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onCancel}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={createRole.isPending}>
            {t("roles.form.create")}
          </Button>
        </div>
      </form>
    </Card>
  );
}
