// A scrollable frame showing a print root scaled from its top centre, with zoom out, in and reset,
// and an optional tool area at its start.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../components/ui";
import { ZOOM_START, zoomIn, zoomOut, zoomPercent } from "./sheets";

export function PreviewFrame({ children, tools }: { children: ReactNode; tools?: ReactNode }) {
  const { t } = useTranslation("printing");
  const [zoom, setZoom] = useState(ZOOM_START);
  return (
    <div className="flex gap-3" data-testid="preview-frame">
      {tools && <div className="w-44 shrink-0">{tools}</div>}
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div className="flex items-center gap-2">
          <Button size="sm" variant="secondary" onClick={() => setZoom(zoomOut)}>
            {t("preview.zoomOut")}
          </Button>
          <span className="w-12 text-center text-sm" data-testid="preview-zoom">
            {zoomPercent(zoom)}
          </span>
          <Button size="sm" variant="secondary" onClick={() => setZoom(zoomIn)}>
            {t("preview.zoomIn")}
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setZoom(ZOOM_START)}>
            {t("preview.zoomReset")}
          </Button>
        </div>
        <div className="max-h-[70vh] overflow-auto rounded-md bg-surface-2 p-4">
          {/* Zoom (not a transform) shrinks the sheet's room too: a narrow frame shows it whole. */}
          <div style={{ zoom }}>{children}</div>
        </div>
      </div>
    </div>
  );
}
