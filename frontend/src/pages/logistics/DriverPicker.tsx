// The driver of a delivery: the tenant's active drivers (and the one already
// chosen), none, and with "driver:create" a new driver made in place.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/ui";
import { SelectRow } from "../../components/FormRows";
import { useSession } from "../../state/session";
import { useDrivers } from "./deliveriesApi";
import { DriverEditor } from "./DriverEditor";

export function DriverPicker({
  value,
  onChange,
  id = "delivery-driver",
  label,
  allowCreate = true,
}: {
  value: string;
  onChange: (id: string) => void;
  id?: string;
  label?: string;
  /** False where no driver can be given any more (a finished or cancelled delivery). */
  allowCreate?: boolean;
}) {
  const { t } = useTranslation("logistics");
  const permissions = useSession((s) => s.permissions);
  const drivers = useDrivers(permissions.has("driver:list"));
  const [creating, setCreating] = useState(false);
  const options = (drivers.data ?? [])
    .filter((d) => d.status === "active" || d.id === value)
    .map((d) => ({ value: d.id, label: `${d.name} (${d.code})` }));
  return (
    <div className="flex min-w-0 flex-wrap items-end gap-2">
      <div className="min-w-0 flex-1 basis-48">
        <SelectRow
          id={id}
          label={label ?? t("fields.driver")}
          value={value}
          onChange={onChange}
          placeholder={t("fields.noDriver")}
          options={options}
        />
      </div>
      {allowCreate && permissions.has("driver:create") && (
        <Button variant="secondary" className="shrink-0" onClick={() => setCreating(true)}>
          {t("drivers.quickNew")}
        </Button>
      )}
      {creating && (
        <DriverEditor onClose={() => setCreating(false)} onSaved={(d) => onChange(d.id)} />
      )}
    </div>
  );
}
