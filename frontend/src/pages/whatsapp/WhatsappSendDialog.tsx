// The send dialog of a prepared document: recipients from the party, the
// customers, the suppliers, the linked account's contacts or a typed number;
// their numbers are checked on WhatsApp and the document goes to the selected
// registered ones through the linked account.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Alert, Badge, Button, Input, Modal, Spinner } from "../../components/ui";
import { invoke } from "../../ipc/client";
import { errorText } from "../../ipc/errors";
import { toast } from "../../state/toasts";
import {
  addRow,
  afterSend,
  directory,
  normaliseNumber,
  searchCandidates,
  type RecipientRow,
  type RecipientSource,
  type SendOutcome,
} from "./sendModel";

const SOURCE_TONE: Record<RecipientSource, "info" | "success" | "neutral" | "warning" | "danger"> =
  {
    party: "info",
    customer: "info",
    supplier: "neutral",
    contact: "success",
    manual: "neutral",
  };

interface PartyContact {
  name: string;
  mobile?: string | null;
  phone?: string | null;
}
type Contacts = { name: string; phone: string }[];

function partyPhone(p: { contact?: PartyContact; name: string }): string {
  return p.contact?.mobile || p.contact?.phone || "";
}

export function WhatsappSendDialog({
  open,
  onClose,
  pending,
  party,
}: {
  open: boolean;
  onClose: () => void;
  pending: Promise<string>;
  party?: { name: string; phone: string | null };
}) {
  const { t } = useTranslation(["printing", "common"]);
  const client = useQueryClient();
  const [token, setToken] = useState<string | null>(null);
  const [prepareError, setPrepareError] = useState<string | null>(null);
  const [rows, setRows] = useState<RecipientRow[]>([]);
  const [outcomes, setOutcomes] = useState<Record<string, SendOutcome>>({});
  const [query, setQuery] = useState("");
  const [sending, setSending] = useState(false);

  useEffect(() => {
    if (!open) return;
    setToken(null);
    setPrepareError(null);
    setOutcomes({});
    setQuery("");
    setRows(
      party?.phone ? directory([{ name: party.name, phone: party.phone, source: "party" }]) : [],
    );
    let live = true;
    pending.then(
      (tk) => live && setToken(tk),
      (e) => live && setPrepareError(errorText(e, t("whatsappSend.prepareFailed"))),
    );
    return () => {
      live = false;
    };
  }, [open, pending, party, t]);

  const contacts = useQuery({
    queryKey: ["whatsapp", "contacts"],
    queryFn: () => invoke<Contacts>("whatsapp_contacts"),
    enabled: open,
    meta: { suppressErrorToast: true },
  });
  const parties = useQuery({
    queryKey: ["whatsapp", "directory"],
    queryFn: async () => {
      const filter = { page: 1, pageSize: 500 };
      const [customers, suppliers] = await Promise.all([
        invoke<{ name: string; contact?: PartyContact }[]>("trading_list_customers", { filter }),
        invoke<{ name: string; contact?: PartyContact }[]>("trading_list_suppliers", { filter }),
      ]);
      return { customers, suppliers };
    },
    enabled: open,
    meta: { suppressErrorToast: true },
  });
  const contactKeys = useMemo(
    () => new Set((contacts.data ?? []).map((c) => normaliseNumber(c.phone))),
    [contacts.data],
  );
  const candidates = useMemo(
    () =>
      directory([
        ...(parties.data?.customers ?? []).map((c) => ({
          name: c.name,
          phone: partyPhone(c),
          source: "customer" as const,
        })),
        ...(parties.data?.suppliers ?? []).map((s) => ({
          name: s.name,
          phone: partyPhone(s),
          source: "supplier" as const,
        })),
        ...(contacts.data ?? []).map((c) => ({
          name: c.name,
          phone: `+${c.phone}`,
          source: "contact" as const,
        })),
      ]),
    [parties.data, contacts.data],
  );

  const phones = rows.map((r) => r.phone);
  const check = useQuery({
    queryKey: ["whatsapp", "check", phones],
    queryFn: () =>
      invoke<{ phone: string; registered: boolean }[]>("whatsapp_check_numbers", { phones }),
    enabled: open && phones.length > 0,
    staleTime: 5 * 60_000,
    retry: false,
    meta: { suppressErrorToast: true },
  });
  const registered = (row: RecipientRow): boolean | undefined =>
    check.data?.find((a) => a.phone === row.phone)?.registered;
  const chosen = rows.filter((r) => r.selected && registered(r) === true);

  const matches = searchCandidates(candidates, query).slice(0, 8);
  const typed = normaliseNumber(query);

  async function send() {
    if (!token || chosen.length === 0) return;
    setSending(true);
    try {
      const results = await invoke<{ phone: string; sent: boolean }[]>("whatsapp_send_prepared", {
        token,
        recipients: chosen.map((r) => ({ phone: r.phone, name: r.name.trim() || null })),
      });
      const next = afterSend(rows, results, outcomes);
      setRows(next.rows);
      setOutcomes(next.outcomes);
      void client.invalidateQueries({ queryKey: ["whatsapp", "contacts"] });
      if (next.sent === next.total) {
        toast({ variant: "success", title: t("whatsappSend.sentAll", { count: next.sent }) });
        onClose();
      } else {
        toast({
          variant: "warning",
          title: t("whatsappSend.sentSome", { sent: next.sent, total: next.total }),
          description: t("whatsappSend.sentSomeHint"),
        });
      }
    } catch (e) {
      toast({
        variant: "danger",
        title: t("whatsappSend.sendFailed"),
        description: errorText(e, t("whatsappSend.sendFailed")),
      });
    } finally {
      setSending(false);
    }
  }

  return (
    // The send on its way keeps the dialog open (Cancel disabled, Escape ignored): a partial
    // send's answer marks the rows it did not reach here, and its toast points at them.
    <Modal
      open={open}
      title={t("whatsappSend.title")}
      onClose={onClose}
      wide
      dismissable={!sending}
    >
      <div className="flex flex-col gap-3" data-testid="whatsapp-send">
        <h2 className="text-lg font-semibold">{t("whatsappSend.title")}</h2>
        {prepareError ? (
          <Alert>{prepareError}</Alert>
        ) : token ? (
          <div className="text-sm text-success">✓ {t("whatsappSend.ready")}</div>
        ) : (
          <div className="flex items-center gap-2 text-sm">
            <Spinner label={t("whatsappSend.preparing")} />
            {t("whatsappSend.preparing")}
          </div>
        )}
        <label className="text-sm font-medium" htmlFor="whatsapp-send-search">
          {t("whatsappSend.addLabel")}
        </label>
        <Input
          id="whatsapp-send-search"
          value={query}
          placeholder={t("whatsappSend.addPlaceholder")}
          onChange={(e) => setQuery(e.target.value)}
        />
        {query.trim() !== "" && (
          <ul className="rounded-md border border-line text-sm" role="listbox">
            {matches.map((c) => (
              <li key={c.key}>
                <button
                  type="button"
                  role="option"
                  aria-selected={false}
                  className="flex w-full items-center gap-2 px-3 py-1 text-start hover:bg-surface-2"
                  onClick={() => {
                    setRows((r) => addRow(r, c));
                    setQuery("");
                  }}
                >
                  <span>{c.name}</span>
                  <span className="ltr-field text-muted">{c.phone}</span>
                  <Badge tone={SOURCE_TONE[c.source]}>{t(`whatsappSend.source.${c.source}`)}</Badge>
                </button>
              </li>
            ))}
            <li>
              <button
                type="button"
                role="option"
                aria-selected={false}
                className="w-full px-3 py-1 text-start hover:bg-surface-2"
                onClick={() => {
                  if (!typed) {
                    toast({ variant: "warning", title: t("whatsappSend.invalidNumber") });
                    return;
                  }
                  setRows((r) =>
                    addRow(r, {
                      key: typed,
                      name: "",
                      phone: query.trim(),
                      source: "manual",
                      selected: true,
                    }),
                  );
                  setQuery("");
                }}
              >
                {t("whatsappSend.addNumber", { number: query.trim() })}
              </button>
            </li>
          </ul>
        )}
        {check.isError && (
          <Alert tone="warning">{errorText(check.error, t("whatsappSend.checkFailed"))}</Alert>
        )}
        {rows.length === 0 ? (
          <p className="text-sm text-muted">{t("whatsappSend.empty")}</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {rows.map((row) => {
              const answer = registered(row);
              const outcome = outcomes[row.key];
              return (
                <li
                  key={row.key}
                  className="flex items-center gap-2 text-sm"
                  data-testid="whatsapp-send-row"
                >
                  <input
                    type="checkbox"
                    aria-label={row.name || row.phone}
                    checked={row.selected && answer !== false}
                    disabled={answer === false || sending}
                    onChange={(e) =>
                      setRows((rs) =>
                        rs.map((r) =>
                          r.key === row.key ? { ...r, selected: e.target.checked } : r,
                        ),
                      )
                    }
                  />
                  {row.source === "manual" ? (
                    <Input
                      value={row.name}
                      placeholder={t("whatsappSend.namePlaceholder")}
                      onChange={(e) =>
                        setRows((rs) =>
                          rs.map((r) => (r.key === row.key ? { ...r, name: e.target.value } : r)),
                        )
                      }
                    />
                  ) : (
                    <span className="font-medium">{row.name}</span>
                  )}
                  <span className="ltr-field whitespace-nowrap" dir="ltr">
                    {row.phone}
                  </span>
                  <Badge tone={SOURCE_TONE[row.source]}>
                    {t(`whatsappSend.source.${row.source}`)}
                  </Badge>
                  {outcome ? (
                    <Badge tone={outcome === "sent" ? "success" : "danger"}>
                      {t(`whatsappSend.${outcome}`)}
                    </Badge>
                  ) : answer === undefined ? (
                    check.isFetching ? (
                      <Spinner />
                    ) : null
                  ) : answer === false ? (
                    <Badge tone="danger">{t("whatsappSend.notOnWhatsapp")}</Badge>
                  ) : contactKeys.has(row.key) ? null : (
                    <Badge tone="warning">{t("whatsappSend.newContact")}</Badge>
                  )}
                  {row.source !== "party" && (
                    <Button
                      size="sm"
                      variant="ghost"
                      disabled={sending}
                      onClick={() => setRows((rs) => rs.filter((r) => r.key !== row.key))}
                    >
                      {t("whatsappSend.remove")}
                    </Button>
                  )}
                </li>
              );
            })}
          </ul>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={sending} onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button
            busy={sending}
            disabled={!token || chosen.length === 0 || !!prepareError}
            onClick={() => void send()}
          >
            {t("whatsappSend.send", { count: chosen.length })}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
