// The locations page ("/locations"): the tenant's warehouses, showrooms,
// stores and virtual places with their metrics, type and status filters and
// search; creation and editing in a dialog (the one default location is
// moved by the back end), and deletion with confirmation. Location changes
// work offline: they are recorded locally and synchronised later. A save on
// its way keeps its dialog open: closed, it would take the answer with it, and
// a refusal (these commands raise no toast of their own) would reach the user
// nowhere.
import { useMemo, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { MapPin, Plus } from "lucide-react";
import {
  Alert,
  Badge,
  Button,
  Card,
  Field,
  Input,
  Modal,
  Select,
  Spinner,
  PrimaryAction,
} from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { TableExportButton } from "../../components/TableExportButton";
import { RecordActivity } from "../../components/RecordActivity";
import { errorToast, isCommandError } from "../../ipc/errors";
import { useSession } from "../../state/session";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { BranchOwnershipPanel } from "./BranchOwnershipPanel";
import {
  LOCATION_TYPES,
  locationStore,
  rowsOf,
  type LocationRecord,
  type LocationType,
} from "./inventoryApi";
import {
  EMPTY_LOCATION_FORM,
  filterLocations,
  formOf,
  locationMetrics,
  requestOf,
  validateLocationForm,
  type LocationForm,
  type LocationFormErrors,
  type StatusFilter,
} from "./locationModel";

const FAILURE = { errorFallbackKey: "inventory:locations.saveFailed" };
const DELETE_FAILURE = { errorFallbackKey: "inventory:locations.deleteFailed" };

export function LocationsPage() {
  const { t } = useTranslation(["inventory", "common"]);
  const permissions = useSession((s) => s.permissions);
  const mayCreate = permissions.has("location:create");
  const mayUpdate = permissions.has("location:update");
  const mayDelete = permissions.has("location:delete");
  const maySeeOwners =
    permissions.has("investment_plan:list") &&
    permissions.has("investment:list") &&
    permissions.has("investor:list");

  const query = locationStore.useListQuery();
  const locations = useMemo(() => rowsOf(query.data), [query.data]);
  const [search, setSearch] = useState("");
  const [type, setType] = useState<LocationType | "all">("all");
  const [status, setStatus] = useState<StatusFilter>("all");
  const [editing, setEditing] = useState<LocationRecord | "new" | null>(null);
  const [deleting, setDeleting] = useState<LocationRecord | null>(null);
  const [owners, setOwners] = useState<LocationRecord | null>(null);
  const [ownersWriting, setOwnersWriting] = useState(false);
  const remove = locationStore.useDeleteMutation();

  const visible = useMemo(
    () => filterLocations(locations, search, type, status),
    [locations, search, type, status],
  );
  const metrics = locationMetrics(locations);

  const confirmDelete = () => {
    if (!deleting) return;
    const target = deleting;
    remove.mutate(target.id, {
      onSuccess: () => setDeleting(null),
      onError: (err) => {
        setDeleting(null);
        if (isCommandError(err) && err.code === "LOCATION_HAS_INVENTORY")
          errorToast(
            { code: "VALIDATION", message: t("locations.hasInventory", { name: target.name }) },
            DELETE_FAILURE,
          );
        else errorToast(err, DELETE_FAILURE);
      },
    });
  };

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="locations">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div>
          <h1 className="text-2xl font-semibold">{t("locations.title")}</h1>
          <p className="text-sm text-muted">{t("locations.subtitle")}</p>
        </div>
        <div className="flex items-center gap-2">
          <TableExportButton
            name={t("locations.title")}
            disabled={visible.length === 0}
            table={() => ({
              columns: (["code", "name", "type", "city", "status"] as const).map((c) =>
                t(`locations.columns.${c}`),
              ),
              rows: visible.map((l) => [
                l.code,
                l.name,
                t(`locations.types.${l.locationType}`),
                l.city ?? "",
                l.isActive ? t("locations.status.active") : t("locations.status.inactive"),
              ]),
            })}
          />
          {mayCreate && (
            <PrimaryAction>
              <Button onClick={() => setEditing("new")}>
                <Plus className="h-4 w-4" aria-hidden />
                {t("locations.newLocation")}
              </Button>
            </PrimaryAction>
          )}
        </div>
      </div>

      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        <Metric label={t("locations.metrics.total")} value={String(metrics.total)} />
        <Metric label={t("locations.metrics.active")} value={String(metrics.active)} />
        <Metric label={t("locations.metrics.inactive")} value={String(metrics.inactive)} />
        <Metric
          label={t("locations.metrics.default")}
          value={metrics.defaultName ?? t("locations.metrics.noDefault")}
          hint={t("locations.metrics.defaultHint")}
        />
      </div>

      <div className="flex flex-wrap items-center gap-3">
        <div className="min-w-64 flex-1">
          <Input
            type="search"
            aria-label={t("locations.searchLabel")}
            placeholder={t("locations.searchPlaceholder")}
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <Select
          aria-label={t("locations.filters.type")}
          className="w-44"
          value={type}
          onChange={(e) => setType(e.target.value as LocationType | "all")}
        >
          <option value="all">{t("locations.filters.allTypes")}</option>
          {LOCATION_TYPES.map((v) => (
            <option key={v} value={v}>
              {t(`locations.types.${v}`)}
            </option>
          ))}
        </Select>
        <Select
          aria-label={t("locations.filters.status")}
          className="w-44"
          value={status}
          onChange={(e) => setStatus(e.target.value as StatusFilter)}
        >
          <option value="all">{t("locations.filters.allStatuses")}</option>
          <option value="active">{t("locations.status.active")}</option>
          <option value="inactive">{t("locations.status.inactive")}</option>
        </Select>
      </div>

      {query.isPending && query.fetchStatus !== "idle" ? (
        <Spinner />
      ) : query.isError ? (
        <LoadFailure
          error={query.error}
          fallback={t("locations.loadFailed")}
          onRetry={() => void query.refetch()}
        />
      ) : visible.length === 0 ? (
        <Card className="text-center text-sm text-muted">
          {locations.length === 0 ? t("locations.empty") : t("locations.noMatches")}
        </Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {(["code", "name", "type", "city", "status", "actions"] as const).map((c) => (
                  <th
                    key={c}
                    scope="col"
                    className={`px-3 py-2 font-medium ${c === "actions" ? "text-end" : "text-start"}`}
                  >
                    {t(`locations.columns.${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {visible.map((location) => (
                <tr
                  key={location.id}
                  data-testid="location-row"
                  className="border-t border-line hover:bg-surface-2"
                >
                  <td className="px-3 py-2 font-mono ltr-field">{location.code}</td>
                  <td className="px-3 py-2">
                    <div className="flex items-center gap-2 font-medium">
                      <MapPin className="h-4 w-4 text-muted" aria-hidden />
                      {location.name}
                      {location.isDefault && (
                        <Badge tone="success">{t("locations.defaultBadge")}</Badge>
                      )}
                    </div>
                  </td>
                  <td className="px-3 py-2">{t(`locations.types.${location.locationType}`)}</td>
                  <td className="px-3 py-2">{location.city ?? ""}</td>
                  <td className="px-3 py-2">
                    <Badge tone={location.isActive ? "success" : "neutral"}>
                      {location.isActive
                        ? t("locations.status.active")
                        : t("locations.status.inactive")}
                    </Badge>
                  </td>
                  <td className="px-3 py-2">
                    <div className="flex justify-end gap-2">
                      {maySeeOwners && (
                        <Button
                          size="sm"
                          variant="secondary"
                          onClick={() => setOwners(location)}
                          aria-label={t("locations.ownersLabel", { name: location.name })}
                        >
                          {t("locations.owners")}
                        </Button>
                      )}
                      {mayUpdate && (
                        <Button
                          size="sm"
                          variant="secondary"
                          onClick={() => setEditing(location)}
                          aria-label={t("locations.editLabel", { name: location.name })}
                        >
                          {t("locations.edit")}
                        </Button>
                      )}
                      {mayDelete && (
                        <Button
                          size="sm"
                          variant="ghost"
                          onClick={() => setDeleting(location)}
                          aria-label={t("locations.deleteLabel", { name: location.name })}
                        >
                          {t("locations.delete")}
                        </Button>
                      )}
                    </div>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}

      {editing && (
        <LocationEditor
          location={editing === "new" ? null : editing}
          onDone={() => setEditing(null)}
        />
      )}

      {owners && (
        <Modal
          open
          title={owners.name}
          onClose={() => setOwners(null)}
          wide
          dismissable={!ownersWriting}
        >
          <h2 className="mb-3 text-lg font-semibold">{owners.name}</h2>
          <BranchOwnershipPanel location={owners} onWriting={setOwnersWriting} />
          <div className="mt-4 flex justify-end">
            <Button variant="secondary" disabled={ownersWriting} onClick={() => setOwners(null)}>
              {t("common:actions.close")}
            </Button>
          </div>
        </Modal>
      )}

      <ConfirmDeleteDialog
        open={deleting !== null}
        title={t("locations.deleteTitle")}
        body={t("locations.deleteBody", { name: deleting?.name ?? "" })}
        confirmLabel={t("locations.delete")}
        busy={remove.isPending}
        disabled={remove.isPending}
        onCancel={() => setDeleting(null)}
        onConfirm={confirmDelete}
      />
    </div>
  );
}

function Metric({ label, value, hint }: { label: string; value: string; hint?: string }) {
  return (
    <Card className="!p-4">
      <div className="text-xs uppercase text-muted">{label}</div>
      <div className="mt-1 truncate text-xl font-semibold">{value}</div>
      {hint && <div className="text-xs text-muted">{hint}</div>}
    </Card>
  );
}

function LocationEditor({
  location,
  onDone,
}: {
  location: LocationRecord | null;
  onDone: () => void;
}) {
  const { t } = useTranslation(["inventory", "common"]);
  const mayReadAudit = useSession((s) => s.permissions.has("audit:read"));
  const isNew = location === null;
  const [form, setForm] = useState<LocationForm>(location ? formOf(location) : EMPTY_LOCATION_FORM);
  const [errors, setErrors] = useState<LocationFormErrors>({});
  const create = locationStore.useCreateMutation();
  const update = locationStore.useUpdateMutation();
  const busy = create.isPending || update.isPending;
  const set = <K extends keyof LocationForm>(key: K, value: LocationForm[K]) =>
    setForm((f) => ({ ...f, [key]: value }));

  const failed = (err: unknown) => {
    if (isCommandError(err) && err.code === "DUPLICATE_LOCATION_CODE")
      setErrors({ code: "locations.form.codeTaken" });
    else errorToast(err, FAILURE);
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const found = validateLocationForm(form, isNew);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const request = requestOf(form);
    if (isNew) create.mutate(request, { onSuccess: onDone, onError: failed });
    else
      update.mutate(
        { id: location.id, request, version: location.version },
        { onSuccess: onDone, onError: failed },
      );
  };

  const title = isNew ? t("locations.form.createTitle") : t("locations.form.editTitle");
  return (
    <Modal open title={title} onClose={onDone} dismissable={!busy}>
      <form className="flex flex-col gap-3" onSubmit={submit} noValidate>
        <h2 className="text-lg font-semibold">{title}</h2>
        <Field
          id="location-name"
          label={t("locations.form.name")}
          error={errors.name && t(errors.name)}
        >
          <Input
            id="location-name"
            value={form.name}
            aria-invalid={!!errors.name}
            onChange={(e) => set("name", e.target.value)}
          />
        </Field>
        <Field
          id="location-code"
          label={t("locations.form.code")}
          hint={isNew ? t("locations.form.codeHint") : undefined}
          error={errors.code && t(errors.code)}
        >
          <Input
            id="location-code"
            className="font-mono ltr-field"
            value={form.code}
            aria-invalid={!!errors.code}
            onChange={(e) => set("code", e.target.value.toUpperCase())}
          />
        </Field>
        <Field
          id="location-type"
          label={t("locations.form.type")}
          error={errors.locationType && t(errors.locationType)}
        >
          <Select
            id="location-type"
            value={form.locationType}
            aria-invalid={!!errors.locationType}
            onChange={(e) => set("locationType", e.target.value as LocationType)}
          >
            {form.locationType === "" && (
              <option value="" disabled>
                {t("locations.form.typeChoose")}
              </option>
            )}
            {LOCATION_TYPES.map((v) => (
              <option key={v} value={v}>
                {t(`locations.types.${v}`)}
              </option>
            ))}
          </Select>
        </Field>
        <div className="grid grid-cols-2 gap-3">
          <Field id="location-address" label={t("locations.form.address")}>
            <Input
              id="location-address"
              value={form.addressLine1}
              onChange={(e) => set("addressLine1", e.target.value)}
            />
          </Field>
          <Field id="location-city" label={t("locations.form.city")}>
            <Input
              id="location-city"
              value={form.city}
              onChange={(e) => set("city", e.target.value)}
            />
          </Field>
          <Field id="location-phone" label={t("locations.form.phone")}>
            <Input
              id="location-phone"
              className="ltr-field"
              value={form.phone}
              onChange={(e) => set("phone", e.target.value)}
            />
          </Field>
          <Field id="location-email" label={t("locations.form.email")}>
            <Input
              id="location-email"
              className="ltr-field"
              value={form.email}
              onChange={(e) => set("email", e.target.value)}
            />
          </Field>
        </div>
        <label className="flex items-start gap-2 text-sm">
          <input
            type="checkbox"
            checked={form.isActive}
            onChange={(e) => set("isActive", e.target.checked)}
          />
          <span>
            {t("locations.form.active")}
            <span className="block text-xs text-muted">{t("locations.form.activeHint")}</span>
          </span>
        </label>
        <label className="flex items-start gap-2 text-sm">
          <input
            type="checkbox"
            checked={form.isDefault}
            onChange={(e) => set("isDefault", e.target.checked)}
          />
          <span>
            {t("locations.form.default")}
            <span className="block text-xs text-muted">{t("locations.form.defaultHint")}</span>
          </span>
        </label>
        {form.isDefault && !location?.isDefault && (
          <Alert tone="warning">{t("locations.form.defaultWarning")}</Alert>
        )}
        <div className="mt-2 flex justify-end gap-2">
          <Button variant="secondary" disabled={busy} onClick={onDone}>
            {t("common:actions.cancel")}
          </Button>
          <Button type="submit" busy={busy}>
            {t("locations.form.save")}
          </Button>
        </div>
      </form>
      {location && mayReadAudit && (
        <section className="mt-4 border-t border-line pt-3">
          <h3 className="mb-2 text-sm font-semibold">{t("common:recordActivity.title")}</h3>
          <RecordActivity recordType="location" recordId={location.id} />
        </section>
      )}
    </Modal>
  );
}
