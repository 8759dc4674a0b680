// The drivers page ("/drivers"): the tenant's drivers by name, active and
// inactive, with the editor for a new or a stored driver and the delete
// (refused by the back end while a planned or dispatched delivery names the
// driver).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Button } from "../../components/ui";
import { PageHeader, QueryTable } from "../../components/ListView";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import { errorToast, showSuccess } from "../../ipc/errors";
import { formatDate } from "../../lib/format";
import { useSession } from "../../state/session";
import { useDeleteDriver, useDrivers, type DriverRecord } from "./deliveriesApi";
import { DriverEditor } from "./DriverEditor";

const COLUMNS = ["code", "name", "phone", "vehicle", "licenseExpiry", "status", "actions"] as const;

export function DriversPage() {
  const { t } = useTranslation(["logistics", "common"]);
  const permissions = useSession((s) => s.permissions);
  const drivers = useDrivers();
  const remove = useDeleteDriver();
  const [editing, setEditing] = useState<DriverRecord | "new" | null>(null);
  const [deleting, setDeleting] = useState<DriverRecord | null>(null);

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="drivers-page">
      <PageHeader
        title={t("drivers.title")}
        subtitle={t("drivers.subtitle")}
        actions={
          permissions.has("driver:create") && (
            <Button onClick={() => setEditing("new")}>{t("drivers.new")}</Button>
          )
        }
      />
      <QueryTable
        query={drivers}
        rows={drivers.data ?? []}
        columns={COLUMNS}
        label={(c) => (c === "actions" ? "" : t(`drivers.columns.${c}`))}
        loadFailed={t("drivers.loadFailed")}
        empty={t("drivers.empty")}
      >
        {(d) => (
          <tr key={d.id} className="border-t border-line" data-testid="driver-row">
            <td className="px-3 py-2 font-mono">{d.code}</td>
            <td className="px-3 py-2">{d.name}</td>
            <td className="px-3 py-2">{d.phone ?? "—"}</td>
            <td className="px-3 py-2">{d.vehicleNumber ?? "—"}</td>
            <td className="px-3 py-2">{d.licenseExpiry ? formatDate(d.licenseExpiry) : "—"}</td>
            <td className="px-3 py-2">
              <Badge tone={d.status === "active" ? "success" : "neutral"}>
                {t(`drivers.status.${d.status}`)}
              </Badge>
            </td>
            <td className="px-3 py-2 text-end">
              {permissions.has("driver:update") && (
                <Button variant="ghost" onClick={() => setEditing(d)}>
                  {t("actions.edit")}
                </Button>
              )}
              {permissions.has("driver:delete") && (
                <Button variant="ghost" onClick={() => setDeleting(d)}>
                  {t("actions.delete")}
                </Button>
              )}
            </td>
          </tr>
        )}
      </QueryTable>
      {editing && (
        <DriverEditor
          driver={editing === "new" ? undefined : editing}
          onClose={() => setEditing(null)}
        />
      )}
      <ConfirmDeleteDialog
        open={deleting !== null}
        title={t("drivers.deleteTitle", { name: deleting?.name ?? "" })}
        body={t("drivers.deleteBody")}
        confirmLabel={t("actions.delete")}
        busy={remove.isPending}
        onCancel={() => setDeleting(null)}
        onConfirm={() =>
          deleting &&
          remove.mutate(deleting.id, {
            onSuccess: () => {
              showSuccess(t("drivers.deleted"));
              setDeleting(null);
            },
            onError: (err) => {
              setDeleting(null);
              errorToast(err, {
                errorFallbackKey: "logistics:drivers.deleteFailed",
                inUseErrorKey: "logistics:drivers.inUse",
              });
            },
          })
        }
      />
    </div>
  );
}
