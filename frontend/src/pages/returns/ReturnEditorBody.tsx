// The body a return's editor shows alike for sales and purchase returns: the
// title and hint, the party (fixed when given or when editing), the
// location (the branch's for a branch user), the date and reason, the table
// of the party's returnable lines (its head and rows are the editor's own),
// the note when there are none, the problem found, and cancel and save.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { RecordChoice } from "../../components/RecordChoice";
import { Alert, Button, Field, Input, Modal } from "../../components/ui";
import { LocationSelect } from "../inventory/StockDocumentParts";

export function ReturnEditorBody({
  section,
  idPrefix,
  partyKind,
  editing,
  party,
  parties,
  partyFixed,
  partyEditable = false,
  onParty,
  location,
  locations,
  locationFixed,
  onLocation,
  returnDate,
  onReturnDate,
  reason,
  onReason,
  wide = false,
  head,
  rows,
  noLines,
  problem,
  problemTestId,
  busy,
  saving,
  onSubmit,
  onClose,
}: {
  /** The texts' section ("sales", "purchase"). */
  section: string;
  /** The fields' ids: "<idPrefix>-<partyKind>", "<idPrefix>-location" and so on. */
  idPrefix: string;
  /** "customer" or "supplier": the party field's id and texts. */
  partyKind: "customer" | "supplier";
  editing: boolean;
  party: string;
  parties: readonly { id: string; name: string }[];
  partyFixed: boolean;
  onParty: (id: string) => void;
  /** A stored draft may change its party too (the editor asks first); otherwise it keeps it. */
  partyEditable?: boolean;
  location: string;
  locations: Parameters<typeof LocationSelect>[0]["locations"];
  locationFixed: boolean;
  onLocation: (id: string) => void;
  returnDate: string;
  onReturnDate: (day: string) => void;
  reason: string;
  onReason: (text: string) => void;
  /** Many columns: the dialog takes the room of a wide one. */
  wide?: boolean;
  head: ReactNode;
  rows: ReactNode;
  noLines: boolean;
  problem: string | null;
  problemTestId: string;
  busy: boolean;
  /**
   * The save on its way: it keeps the editor open (Cancel disabled, Escape ignored), as the
   * editor alone shows its refusal. Reading the lines' units only makes the save wait.
   */
  saving: boolean;
  onSubmit: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation(["returns", "common"]);
  const choose = partyKind === "customer" ? "chooseCustomer" : "chooseSupplier";
  const title = editing ? t(`${section}.edit`) : t(`${section}.new`);
  const table = (
    <table className="w-full text-sm">
      <thead>
        <tr className="text-xs uppercase text-muted">{head}</tr>
      </thead>
      <tbody>{rows}</tbody>
    </table>
  );
  return (
    // Every column of the lines (unit, price, condition...) shows at once:
    // the dialog is wide, and only a window narrower than it scrolls.
    <Modal open title={title} onClose={onClose} wide={wide} dismissable={!saving}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mt-1 text-sm text-muted">{t(`${section}.form.hint`)}</p>
      <div className="mt-3 grid gap-3 md:grid-cols-2">
        <Field id={`${idPrefix}-${partyKind}`} label={t(`${section}.form.${partyKind}`)}>
          <RecordChoice
            kind={partyKind}
            id={`${idPrefix}-${partyKind}`}
            items={parties}
            value={party}
            disabled={partyFixed || (editing && !partyEditable)}
            placeholder={t(`${section}.form.${choose}`)}
            onChange={onParty}
          />
        </Field>
        <Field id={`${idPrefix}-location`} label={t(`${section}.form.location`)}>
          <LocationSelect
            id={`${idPrefix}-location`}
            value={location}
            locations={locations}
            placeholder={t(`${section}.form.chooseLocation`)}
            disabled={locationFixed}
            onChange={onLocation}
          />
        </Field>
        <Field id={`${idPrefix}-date`} label={t(`${section}.form.date`)}>
          <Input
            id={`${idPrefix}-date`}
            type="date"
            value={returnDate}
            onChange={(e) => onReturnDate(e.target.value)}
          />
        </Field>
        <Field id={`${idPrefix}-reason`} label={t(`${section}.form.reason`)}>
          <Input
            id={`${idPrefix}-reason`}
            value={reason}
            onChange={(e) => onReason(e.target.value)}
          />
        </Field>
      </div>
      <div className="mt-3 overflow-x-auto">{table}</div>
      {noLines && <p className="mt-2 text-sm text-muted">{t(`${section}.form.noLines`)}</p>}
      {problem && (
        <Alert tone="danger">
          <span data-testid={problemTestId}>{problem}</span>
        </Alert>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <Button variant="secondary" disabled={saving} onClick={onClose}>
          {t("common:actions.cancel")}
        </Button>
        <Button busy={busy} onClick={onSubmit}>
          {t(`${section}.form.save`)}
        </Button>
      </div>
    </Modal>
  );
}
