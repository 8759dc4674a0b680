// The users page ("/users"): the tenant's user directory with account
// creation (temporary password, roles, branch), status changes, role
// assignment and revocation, and deletion. The route opens only online.
import { useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { Plus, X } from "lucide-react";
import {
  Badge,
  Button,
  Card,
  Field,
  Input,
  Select,
  Spinner,
  PrimaryAction,
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { showSuccess } from "../../ipc/errors";
import { useEditRegion } from "../../shell/editGuard";
import { useSession } from "../../state/session";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { loadScorer } from "../passwordStrength";
import {
  USER_STATUSES,
  useAccessMutations,
  useBranchOptions,
  useRoles,
  useUsers,
  type RoleRecord,
  type UserRecord,
} from "./accessApi";
import {
  createUserRequest,
  EMPTY_USER_FORM,
  validateNewUser,
  type NewUserErrors,
  type NewUserForm,
} from "./userForm";

export function UsersPage() {
  const { t } = useTranslation(["access", "common"]);
  const permissions = useSession((s) => s.permissions);
  const canCreate = permissions.has("user:create");
  const canUpdate = permissions.has("user:update");
  const canDelete = permissions.has("user:delete");
  const canAssign = permissions.has("role:assign");

  const users = useUsers();
  const roles = useRoles();
  const branches = useBranchOptions();
  const mutations = useAccessMutations();
  const [creating, setCreating] = useState(false);
  const creator = useEditRegion();
  const [deleting, setDeleting] = useState<UserRecord | null>(null);

  const roleByName = useMemo(
    () => new Map((roles.data ?? []).map((r) => [r.name, r])),
    [roles.data],
  );
  const branchName = useMemo(
    () => new Map((branches.data ?? []).map((b) => [b.id, b.name])),
    [branches.data],
  );
  const list = users.data ?? [];

  const branchOf = (user: UserRecord) =>
    user.allLocations
      ? t("users.allBranches")
      : user.defaultLocationId
        ? (branchName.get(user.defaultLocationId) ?? user.defaultLocationId)
        : t("users.noBranch");

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="users-page">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("users.title")}</h1>
          <p className="text-sm text-muted">{t("users.subtitle")}</p>
        </div>
        {canCreate && (
          <PrimaryAction>
            <Button onClick={() => setCreating(true)} disabled={creating}>
              <Plus className="h-4 w-4" aria-hidden />
              {t("users.newUser")}
            </Button>
          </PrimaryAction>
        )}
      </div>

      {/* The new user's form is an editor of its own: its cancel asks while something typed is not saved. */}
      <div ref={creator.ref} className="contents">
        {creating && canCreate && (
          <CreateUserForm
            roles={roles.data ?? []}
            onCancel={() => creator.ask(() => setCreating(false))}
            onDone={() => creator.replace(() => setCreating(false))}
          />
        )}
      </div>

      {users.isPending && users.fetchStatus !== "idle" ? (
        <Spinner />
      ) : users.isError ? (
        <LoadFailure
          error={users.error}
          fallback={t("users.loadFailed")}
          onRetry={() => void users.refetch()}
        />
      ) : list.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("users.empty")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("users.columns.name")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("users.columns.roles")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("users.columns.branch")}
                </th>
                <th scope="col" className="px-3 py-2 text-start font-medium">
                  {t("users.columns.status")}
                </th>
                <th scope="col" className="px-3 py-2 text-end font-medium">
                  {t("users.columns.actions")}
                </th>
              </tr>
            </thead>
            <tbody>
              {list.map((user) => {
                const unassigned = (roles.data ?? []).filter((r) => !user.roles.includes(r.name));
                return (
                  <tr
                    key={user.id}
                    data-testid="user-row"
                    className="border-t border-line align-top hover:bg-surface-2"
                  >
                    <td className="px-3 py-2">
                      <div className="font-medium">{user.fullName}</div>
                      <div className="ltr-field text-xs text-muted">{user.email}</div>
                    </td>
                    <td className="px-3 py-2">
                      <div className="flex flex-wrap items-center gap-1">
                        {user.roles.map((name) => {
                          const role = roleByName.get(name);
                          return (
                            <span
                              key={name}
                              className="inline-flex items-center gap-1 rounded-full bg-surface-2 px-2 py-0.5 text-xs"
                            >
                              {name}
                              {canAssign && role && (
                                <button
                                  type="button"
                                  className="rounded text-muted hover:text-danger disabled:opacity-40"
                                  aria-label={t("users.removeRole", {
                                    role: name,
                                    name: user.fullName,
                                  })}
                                  disabled={mutations.revokeRole.isPending}
                                  onClick={() =>
                                    mutations.revokeRole.mutate({
                                      roleId: role.id,
                                      userId: user.id,
                                    })
                                  }
                                >
                                  <X className="h-3 w-3" aria-hidden />
                                </button>
                              )}
                            </span>
                          );
                        })}
                        {canAssign && unassigned.length > 0 && (
                          <Select
                            className="h-8 w-36 text-xs"
                            aria-label={t("users.addRoleLabel", { name: user.fullName })}
                            value=""
                            disabled={mutations.assignRole.isPending}
                            onChange={(e) => {
                              if (e.target.value)
                                mutations.assignRole.mutate({
                                  roleId: e.target.value,
                                  userId: user.id,
                                });
                            }}
                          >
                            <option value="">{t("users.addRolePlaceholder")}</option>
                            {unassigned.map((r) => (
                              <option key={r.id} value={r.id}>
                                {r.name}
                              </option>
                            ))}
                          </Select>
                        )}
                      </div>
                    </td>
                    <td className="px-3 py-2">{branchOf(user)}</td>
                    <td className="px-3 py-2">
                      {canUpdate ? (
                        <Select
                          className="h-8 w-32 text-xs"
                          aria-label={t("users.statusLabel", { name: user.fullName })}
                          value={user.status}
                          disabled={mutations.updateStatus.isPending}
                          onChange={(e) =>
                            mutations.updateStatus.mutate({ user, status: e.target.value })
                          }
                        >
                          {statusChoices(user.status).map((s) => (
                            <option key={s} value={s}>
                              {statusText(t, s)}
                            </option>
                          ))}
                        </Select>
                      ) : (
                        <Badge tone={user.status === "active" ? "success" : "warning"}>
                          {statusText(t, user.status)}
                        </Badge>
                      )}
                    </td>
                    <td className="px-3 py-2">
                      <div className="flex justify-end">
                        {canDelete && (
                          <Button
                            size="sm"
                            variant="danger"
                            aria-label={t("users.deleteLabel", { name: user.fullName })}
                            onClick={() => setDeleting(user)}
                          >
                            {t("users.delete")}
                          </Button>
                        )}
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}

      <ConfirmDeleteDialog
        open={deleting !== null}
        title={t("users.confirmDelete.title")}
        body={t("users.confirmDelete.body", {
          name: deleting?.fullName ?? "",
          email: deleting?.email ?? "",
        })}
        confirmLabel={t("users.confirmDelete.confirm")}
        busy={mutations.deleteUser.isPending}
        disabled={!canDelete}
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          if (deleting)
            mutations.deleteUser.mutate(deleting, { onSettled: () => setDeleting(null) });
        }}
      />
    </div>
  );
}

/** The known statuses, with a status the back end reports beyond them kept selectable. */
function statusChoices(current: string): string[] {
  return (USER_STATUSES as readonly string[]).includes(current)
    ? [...USER_STATUSES]
    : [...USER_STATUSES, current];
}

function statusText(t: (key: string) => string, status: string): string {
  return (USER_STATUSES as readonly string[]).includes(status)
    ? t(`users.status.${status}`)
    : status;
}

function CreateUserForm({
  roles,
  onCancel,
  onDone,
}: {
  roles: readonly RoleRecord[];
  onCancel: () => void;
  /** Once the user is created. */
  onDone: () => void;
}) {
  const { t } = useTranslation(["access", "common"]);
  const { createUser } = useAccessMutations();
  const branches = useBranchOptions();
  const [form, setForm] = useState<NewUserForm>(EMPTY_USER_FORM);
  const [errors, setErrors] = useState<NewUserErrors>({});
  const [checking, setChecking] = useState(false);
  const branchList = branches.data ?? [];
  // A build without the list offers all branches only; a list that could not
  // be read is no such build, and says so.
  const noBranches = branches.isSuccess && branchList.length === 0;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setChecking(true);
    // The estimator loads on first use; the length check needs no score.
    const score = await loadScorer().catch(() => () => 0);
    setChecking(false);
    const found = validateNewUser(form, score);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const request = createUserRequest(form);
    createUser.mutate(request, {
      onSuccess: () => {
        showSuccess(t("users.toasts.created", { email: request.email }));
        onDone();
      },
    });
  };

  const field = (key: keyof NewUserErrors) => (errors[key] ? t(errors[key]!) : undefined);
  const toggleRole = (id: string, on: boolean) =>
    setForm({
      ...form,
      roleIds: on ? [...form.roleIds, id] : form.roleIds.filter((r) => r !== id),
    });

  return (
    <Card className="p-4">
      <form
        onSubmit={(e) => void submit(e)}
        aria-label={t("users.createTitle")}
        className="flex flex-col gap-3"
        noValidate
      >
        <h2 className="text-lg font-semibold">{t("users.createTitle")}</h2>
        <div className="grid gap-3 md:grid-cols-2">
          <Field id="new-user-name" label={t("users.form.fullName")} error={field("fullName")}>
            <Input
              id="new-user-name"
              value={form.fullName}
              aria-invalid={!!errors.fullName}
              onChange={(e) => setForm({ ...form, fullName: e.target.value })}
            />
          </Field>
          <Field id="new-user-email" label={t("users.form.email")} error={field("email")}>
            <Input
              id="new-user-email"
              type="email"
              className="ltr-field"
              value={form.email}
              aria-invalid={!!errors.email}
              onChange={(e) => setForm({ ...form, email: e.target.value })}
            />
          </Field>
          <Field
            id="new-user-password"
            label={t("users.form.password")}
            hint={t("users.form.passwordHint")}
            error={field("password")}
          >
            <Input
              id="new-user-password"
              type="password"
              autoComplete="new-password"
              className="ltr-field"
              value={form.password}
              aria-invalid={!!errors.password}
              onChange={(e) => setForm({ ...form, password: e.target.value })}
            />
          </Field>
          <div className="flex flex-col gap-1">
            <label className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={form.allLocations}
                onChange={(e) => setForm({ ...form, allLocations: e.target.checked })}
              />
              {t("users.form.allLocations")}
            </label>
            {!form.allLocations && !noBranches && !branches.isError && (
              <Field id="new-user-branch" label={t("users.form.branch")}>
                <RecordChoice
                  kind="location"
                  id="new-user-branch"
                  items={branchList}
                  value={form.locationId}
                  emptyChoice={t("users.form.branchPlaceholder")}
                  onChange={(locationId) => setForm({ ...form, locationId })}
                />
              </Field>
            )}
            {noBranches && !form.allLocations && (
              <p className="text-xs text-muted">{t("users.form.branchesUnavailable")}</p>
            )}
            {branches.isError && !form.allLocations && (
              <LoadFailure
                error={branches.error}
                fallback={t("users.form.branchesLoadFailed")}
                onRetry={() => void branches.refetch()}
              />
            )}
            {errors.location && (
              <p role="alert" className="text-xs text-danger">
                {t(errors.location)}
              </p>
            )}
          </div>
        </div>
        <fieldset className="flex flex-col gap-1">
          <legend className="text-sm font-medium">{t("users.form.roles")}</legend>
          <div className="flex flex-wrap gap-3">
            {roles.map((role) => (
              <label key={role.id} className="flex items-center gap-2 text-sm">
                <input
                  type="checkbox"
                  checked={form.roleIds.includes(role.id)}
                  onChange={(e) => toggleRole(role.id, e.target.checked)}
                />
                {role.name}
              </label>
            ))}
          </div>
          {errors.roleIds && (
            <p role="alert" className="text-xs text-danger">
              {t(errors.roleIds)}
            </p>
          )}
        </fieldset>
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onCancel}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={checking || createUser.isPending}>
            {t("users.form.create")}
          </Button>
        </div>
      </form>
    </Card>
  );
}
