/**
 * The product QR code and the shelf-edge price tags, each on A4 sheets or as thermal QR labels.
 *
 *   <ProductQrButton product={{ id, name, sku, barcode }} />     // on the product workspace
 *   <PriceTagsDialog open tags={[{ id, productId, sku, name, position }]} onClose={...} />
 */
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Field, Input, Modal } from "../components/ui";
import { LoadFailure } from "../components/LoadFailure";
import { useTenantSettings } from "../app/tenantQueries";
import { useSession } from "../state/session";
import { tenantOf } from "./branding";
import { encodeQrLabelsEscPos, type QrLabel } from "./escpos";
import { FormatChoice, PrintRoot, useThermalPrinting } from "./PrintDialog";
import { PreviewFrame } from "./PreviewFrame";
import { MARGIN_START, marginMm, tagLabel, tagPages, useQrImages, type PriceTag } from "./labels";
import type { PrintFormat } from "./printerSettings";
import { PAPER_SIZES, printDocument, sheetClass } from "./sheets";

/** A thermal label as it will print: a 288 px card with the heading, the QR code and the caption. */
export function LabelPreview({ label, image }: { label: QrLabel; image: string | undefined }) {
  return (
    <div
      data-testid="label-preview"
      dir="ltr"
      className="mx-auto flex flex-col items-center gap-1 border border-line bg-white p-2 text-black"
      style={{ width: 288 }}
    >
      <div
        style={{ fontSize: 20, fontWeight: 700, fontFamily: "monospace", wordBreak: "break-all" }}
      >
        {label.heading}
      </div>
      {image ? (
        <img src={image} alt="" style={{ width: 196, height: 196 }} />
      ) : (
        <div style={{ width: 196, height: 196 }} />
      )}
      {label.caption && <div style={{ fontSize: 20, fontWeight: 700 }}>{label.caption}</div>}
    </div>
  );
}

function useThermalFormat(open: boolean) {
  const [format, setFormat] = useState<PrintFormat>("a4");
  // Starts at A4 each time it opens; the choice is not stored.
  useEffect(() => {
    if (open) setFormat("a4");
  }, [open]);
  return [format, setFormat] as const;
}

export interface QrProduct {
  id: string;
  name: string;
  sku: string;
  barcode?: string | null;
}

export function ProductQrDialog({
  open,
  onClose,
  product,
}: {
  open: boolean;
  onClose: () => void;
  product: QrProduct;
}) {
  const { t } = useTranslation(["printing", "common"]);
  const settings = useTenantSettings();
  const paper = tenantOf(settings.data).branding.defaultPaperSize;
  const [format, setFormat] = useThermalFormat(open);
  const thermal = useThermalPrinting(open);
  const qr = useQrImages([product.id], open);
  const { images, loading } = qr;
  const image = images.get(product.id);
  const rootRef = useRef<HTMLDivElement>(null);
  const label: QrLabel = { value: product.id, heading: product.sku, caption: product.name };

  return (
    <Modal open={open} title={t("qrLabels.qrTitle")} onClose={onClose} wide edits={false}>
      <div className="flex flex-col gap-4" data-testid="product-qr-dialog">
        <h2 className="text-lg font-semibold">{t("qrLabels.qrTitle")}</h2>
        <FormatChoice format={format} onFormat={setFormat} />
        {format === "a4" && !!qr.error && (
          <LoadFailure error={qr.error} fallback={t("qrLabels.qrFailed")} onRetry={qr.retry} />
        )}
        {format === "a4" ? (
          <PreviewFrame>
            <PrintRoot rootRef={rootRef}>
              <section
                className={sheetClass(paper)}
                style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 8 }}
              >
                {image ? (
                  <img src={image} alt="" style={{ width: 180, height: 180 }} />
                ) : (
                  <div style={{ width: 180, height: 180 }} />
                )}
                <div style={{ fontSize: 18, fontWeight: 700 }}>{product.name}</div>
                <div style={{ fontFamily: "JetBrains Mono, monospace" }} dir="ltr">
                  {product.sku}
                </div>
                {product.barcode && <div dir="ltr">{product.barcode}</div>}
              </section>
            </PrintRoot>
          </PreviewFrame>
        ) : (
          <div className="flex flex-col gap-4 md:flex-row">
            <div className="md:w-72">{thermal.panel}</div>
            <div className="min-w-0 flex-1">
              <LabelPreview label={label} image={image} />
            </div>
          </div>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
          {format === "a4" ? (
            <Button
              disabled={loading || !image}
              onClick={() => void printDocument(rootRef.current, paper, product.name)}
            >
              {t("dialog.print")}
            </Button>
          ) : (
            <Button
              disabled={loading || !image || !thermal.setting.printerName}
              busy={thermal.printing}
              onClick={() => void thermal.printJobs([(w) => encodeQrLabelsEscPos([label], w)])}
            >
              {t("thermal.print")}
            </Button>
          )}
        </div>
      </div>
    </Modal>
  );
}

export function ProductQrButton({ product }: { product: QrProduct }) {
  const { t } = useTranslation("printing");
  const permissions = useSession((s) => s.permissions);
  const [open, setOpen] = useState(false);
  if (!permissions.has("product:read")) return null;
  return (
    <>
      <Button variant="secondary" onClick={() => setOpen(true)}>
        {t("qrLabels.generateQr")}
      </Button>
      {open && <ProductQrDialog open onClose={() => setOpen(false)} product={product} />}
    </>
  );
}

export function PriceTagsDialog({
  open,
  onClose,
  tags,
}: {
  open: boolean;
  onClose: () => void;
  tags: PriceTag[];
}) {
  const { t } = useTranslation(["printing", "common"]);
  const settings = useTenantSettings();
  const paper = tenantOf(settings.data).branding.defaultPaperSize;
  const [format, setFormat] = useThermalFormat(open);
  const thermal = useThermalPrinting(open);
  const qr = useQrImages([...new Set(tags.map((tag) => tag.productId))], open);
  const { images, loading } = qr;
  const [side, setSide] = useState(String(MARGIN_START));
  const [vertical, setVertical] = useState(String(MARGIN_START));
  const rootRef = useRef<HTMLDivElement>(null);
  const sideMm = marginMm(side);
  const verticalMm = marginMm(vertical);
  const gridHeight = PAPER_SIZES[paper].heightMm - 2 * verticalMm - 1;
  const blocked = loading || tags.length === 0;

  return (
    <Modal open={open} title={t("qrLabels.tagsTitle")} onClose={onClose} wide edits={false}>
      <div className="flex flex-col gap-4" data-testid="price-tags-dialog">
        <div>
          <h2 className="text-lg font-semibold">{t("qrLabels.tagsTitle")}</h2>
          <p className="text-sm text-muted">{t("qrLabels.selected", { count: tags.length })}</p>
        </div>
        <FormatChoice format={format} onFormat={setFormat} />
        {format === "a4" && !!qr.error && (
          <LoadFailure error={qr.error} fallback={t("qrLabels.qrFailed")} onRetry={qr.retry} />
        )}
        {format === "a4" ? (
          <PreviewFrame
            tools={
              <div className="flex flex-col gap-3">
                <Field id="tags-side-margin" label={t("qrLabels.sideMargin")}>
                  <Input
                    id="tags-side-margin"
                    type="number"
                    min={0}
                    step={0.1}
                    value={side}
                    onChange={(e) => setSide(e.target.value)}
                  />
                </Field>
                <Field id="tags-vertical-margin" label={t("qrLabels.verticalMargin")}>
                  <Input
                    id="tags-vertical-margin"
                    type="number"
                    min={0}
                    step={0.1}
                    value={vertical}
                    onChange={(e) => setVertical(e.target.value)}
                  />
                </Field>
              </div>
            }
          >
            <PrintRoot rootRef={rootRef}>
              {tagPages(tags).map((page, i) => (
                <section
                  key={i}
                  className={sheetClass(paper)}
                  data-testid="price-tag-sheet"
                  style={{ padding: `${verticalMm}mm ${sideMm}mm` }}
                >
                  <div
                    style={{
                      display: "grid",
                      gridTemplateColumns: "repeat(3, 1fr)",
                      gridTemplateRows: "repeat(4, auto)",
                      gap: "1mm",
                      maxHeight: `${gridHeight}mm`,
                    }}
                  >
                    {page.map((tag) => (
                      <div
                        key={tag.id}
                        data-testid="price-tag"
                        style={{
                          border: "1px solid #c7cad6",
                          padding: "2mm",
                          display: "flex",
                          flexDirection: "column",
                          alignItems: "center",
                          gap: "1mm",
                          breakInside: "avoid",
                        }}
                      >
                        <div
                          dir="ltr"
                          style={{ fontSize: 18, fontWeight: 700, wordBreak: "break-all" }}
                        >
                          {tag.sku}
                        </div>
                        {images.get(tag.productId) ? (
                          <img
                            src={images.get(tag.productId)}
                            alt=""
                            style={{ maxWidth: 172, maxHeight: 172, width: "100%" }}
                          />
                        ) : (
                          <div style={{ width: 172, height: 172 }} />
                        )}
                        <div style={{ fontSize: 14, fontWeight: 600 }}>
                          {tag.position || tag.name}
                        </div>
                      </div>
                    ))}
                  </div>
                </section>
              ))}
            </PrintRoot>
          </PreviewFrame>
        ) : (
          <div className="flex flex-col gap-4 md:flex-row">
            <div className="md:w-72">{thermal.panel}</div>
            <div className="flex min-w-0 flex-1 flex-col gap-3">
              {tags.map((tag) => (
                <LabelPreview
                  key={tag.id}
                  label={tagLabel(tag)}
                  image={images.get(tag.productId)}
                />
              ))}
            </div>
          </div>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
          {format === "a4" ? (
            // A sheet goes out with its codes, never with a blank square where one could not be
            // made (a thermal label draws its own).
            <Button
              disabled={blocked || !!qr.error}
              onClick={() => void printDocument(rootRef.current, paper, t("qrLabels.tagsJobTitle"))}
            >
              {t("dialog.print")}
            </Button>
          ) : (
            <Button
              disabled={blocked || !thermal.setting.printerName}
              busy={thermal.printing}
              onClick={() =>
                void thermal.printJobs(
                  tags.map((tag) => (w) => encodeQrLabelsEscPos([tagLabel(tag)], w)),
                )
              }
            >
              {t("thermal.print")}
            </Button>
          )}
        </div>
      </div>
    </Modal>
  );
}
