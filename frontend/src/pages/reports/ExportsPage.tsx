// The exports page ("/exports"): the tenant's export templates, each with a
// download. The download asks the back end for the template (name and
// format) and saves a file of that format named after it, with the
// template's own description as its one row, through the table export.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { FileDown } from "lucide-react";
import { Badge, Button, Card, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { exportTableInput, type ExportFormat } from "../../components/TableExportButton";
import { invoke } from "../../ipc/client";
import { errorToast, showSuccess } from "../../ipc/errors";

export interface ExportTemplate {
  id: string;
  tenantId: string;
  name: string;
  format: string;
  description: string;
  version: number;
}

interface DownloadReply {
  format: string;
  name: string;
  success: boolean;
}

const isExportFormat = (f: string): f is ExportFormat => f === "csv" || f === "xlsx" || f === "pdf";

export function ExportsPage() {
  const { t } = useTranslation(["reports", "common"]);
  const query = useQuery({
    queryKey: ["exportTemplates", "list"],
    queryFn: () => invoke<ExportTemplate[]>("reporting_list_export_templates"),
    meta: { suppressErrorToast: true },
  });
  const [busy, setBusy] = useState<string | null>(null);

  const download = async (template: ExportTemplate) => {
    setBusy(template.id);
    try {
      const reply = await invoke<DownloadReply>("reporting_download_export_template", {
        input: { templateId: template.id },
      });
      if (reply.success && isExportFormat(reply.format)) {
        const saved = await invoke<boolean>(
          "export_table",
          exportTableInput(reply.name, reply.format, {
            columns: [
              t("exports.columns.name"),
              t("exports.columns.format"),
              t("exports.columns.description"),
            ],
            rows: [[reply.name, reply.format.toUpperCase(), template.description]],
          }),
        );
        if (saved === true)
          showSuccess(
            t("exports.downloaded"),
            t("exports.downloadedText", { name: reply.name, format: reply.format.toUpperCase() }),
          );
      } else if (reply.success) {
        showSuccess(
          t("exports.downloaded"),
          t("exports.downloadedText", { name: reply.name, format: reply.format }),
        );
      }
    } catch (err) {
      errorToast(err, { errorFallbackKey: "reports:exports.downloadFailed" });
    } finally {
      setBusy(null);
    }
  };

  const templates = query.data ?? [];
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="exports">
      <div>
        <h1 className="text-2xl font-semibold">{t("exports.title")}</h1>
        <p className="text-sm text-muted">{t("exports.subtitle")}</p>
      </div>
      {query.isPending ? (
        <Spinner />
      ) : query.isError ? (
        <LoadFailure
          error={query.error}
          fallback={t("exports.loadFailed")}
          onRetry={() => void query.refetch()}
        />
      ) : templates.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("exports.empty")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {(["name", "description", "format", "actions"] as const).map((c) => (
                  <th
                    key={c}
                    scope="col"
                    className={`px-3 py-2 font-medium ${c === "actions" ? "text-end" : "text-start"}`}
                  >
                    {t(`exports.columns.${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {templates.map((template) => (
                <tr
                  key={template.id}
                  className="border-t border-line"
                  data-testid="export-template-row"
                >
                  <td className="px-3 py-2 font-medium">{template.name}</td>
                  <td className="px-3 py-2 text-muted">{template.description}</td>
                  <td className="px-3 py-2">
                    <Badge tone="neutral">{template.format.toUpperCase()}</Badge>
                  </td>
                  <td className="px-3 py-2 text-end">
                    <Button
                      size="sm"
                      variant="secondary"
                      disabled={busy !== null}
                      aria-label={t("exports.downloadLabel", { name: template.name })}
                      onClick={() => void download(template)}
                    >
                      <FileDown className="h-4 w-4" aria-hidden />
                      {t("exports.download")}
                    </Button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
