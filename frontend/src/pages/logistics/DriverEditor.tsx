// The driver editor: a new driver (its code is drawn when it is saved) or
// a stored one (code, status and the rest). Used by the drivers page and, for
// a quick new driver, by the delivery's driver picker. A save on its way keeps
// the editor open: closed, it would take the answer with it, and a refusal (the
// commands raise no toast of their own) would reach the user nowhere.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Modal } from "../../components/ui";
import { SelectRow, TextRow } from "../../components/FormRows";
import { errorToast, showSuccess } from "../../ipc/errors";
import {
  useCreateDriver,
  useUpdateDriver,
  type DriverRecord,
  type DriverStatus,
} from "./deliveriesApi";

const optional = (text: string) => (text.trim() === "" ? undefined : text.trim());

export function DriverEditor({
  driver,
  onClose,
  onSaved,
}: {
  driver?: DriverRecord;
  onClose: () => void;
  onSaved?: (saved: DriverRecord) => void;
}) {
  const { t } = useTranslation(["logistics", "common"]);
  const create = useCreateDriver();
  const update = useUpdateDriver();
  const [code, setCode] = useState(driver?.code ?? "");
  const [name, setName] = useState(driver?.name ?? "");
  const [phone, setPhone] = useState(driver?.phone ?? "");
  const [vehicle, setVehicle] = useState(driver?.vehicleNumber ?? "");
  const [license, setLicense] = useState(driver?.licenseNumber ?? "");
  const [expiry, setExpiry] = useState(driver?.licenseExpiry ?? "");
  const [status, setStatus] = useState<DriverStatus>(driver?.status ?? "active");
  const [tried, setTried] = useState(false);
  const nameMissing = name.trim() === "";
  const codeMissing = !!driver && code.trim() === "";
  const saving = create.isPending || update.isPending;

  const save = () => {
    setTried(true);
    if (nameMissing || codeMissing) return;
    const form = {
      name: name.trim(),
      phone: optional(phone),
      vehicleNumber: optional(vehicle),
      licenseNumber: optional(license),
      licenseExpiry: optional(expiry),
    };
    const done = {
      onSuccess: (saved: DriverRecord) => {
        showSuccess(t("drivers.saved", { name: saved.name }));
        onSaved?.(saved);
        onClose();
      },
      onError: (err: unknown) =>
        errorToast(err, { errorFallbackKey: "logistics:drivers.saveFailed" }),
    };
    if (driver) {
      update.mutate(
        { id: driver.id, req: { ...form, code: code.trim(), status, version: driver.version } },
        done,
      );
    } else {
      create.mutate(form, done);
    }
  };

  return (
    <Modal
      open
      title={driver ? t("drivers.edit") : t("drivers.new")}
      onClose={onClose}
      dismissable={!saving}
    >
      <h2 className="text-lg font-semibold">{driver ? t("drivers.edit") : t("drivers.new")}</h2>
      <div className="mt-3 flex flex-col gap-3">
        {driver && (
          <TextRow
            id="driver-code"
            label={t("drivers.fields.code")}
            value={code}
            onChange={setCode}
            error={tried && codeMissing ? t("drivers.codeRequired") : undefined}
          />
        )}
        <TextRow
          id="driver-name"
          label={t("drivers.fields.name")}
          value={name}
          onChange={setName}
          error={tried && nameMissing ? t("drivers.nameRequired") : undefined}
        />
        <TextRow
          id="driver-phone"
          label={t("drivers.fields.phone")}
          value={phone}
          onChange={setPhone}
        />
        <TextRow
          id="driver-vehicle"
          label={t("drivers.fields.vehicle")}
          value={vehicle}
          onChange={setVehicle}
        />
        <TextRow
          id="driver-license"
          label={t("drivers.fields.license")}
          value={license}
          onChange={setLicense}
        />
        <TextRow
          id="driver-expiry"
          type="date"
          label={t("drivers.fields.licenseExpiry")}
          value={expiry}
          onChange={setExpiry}
        />
        {driver && (
          <SelectRow
            id="driver-status"
            label={t("drivers.fields.status")}
            value={status}
            onChange={(v) => setStatus(v as DriverStatus)}
            options={[
              { value: "active", label: t("drivers.status.active") },
              { value: "inactive", label: t("drivers.status.inactive") },
            ]}
          />
        )}
      </div>
      <div className="mt-6 flex justify-end gap-2">
        <Button variant="secondary" disabled={saving} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={saving} onClick={save}>
          {t("actions.save")}
        </Button>
      </div>
    </Modal>
  );
}
