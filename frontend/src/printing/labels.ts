// Product QR codes and shelf-edge price tags: the QR images (made by the back end, kept for good
// per value), the tag sheets' margins and pages, and the thermal labels.
import { useQueries } from "@tanstack/react-query";
import { invoke } from "../ipc/client";
import type { QrLabel } from "./escpos";

export interface PriceTag {
  id: string;
  productId: string;
  sku: string;
  name: string;
  position?: string | null;
}

export const TAGS_PER_PAGE = 12;
export const MARGIN_START = 6;

/** A typed margin in millimetres: clamped to 0..20; not a number is 0. */
export function marginMm(typed: string | number): number {
  const n = typeof typed === "number" ? typed : Number.parseFloat(typed);
  if (!Number.isFinite(n)) return 0;
  return Math.min(20, Math.max(0, n));
}

export function tagPages<T>(tags: T[]): T[][] {
  const pages: T[][] = [];
  for (let i = 0; i < tags.length; i += TAGS_PER_PAGE) pages.push(tags.slice(i, i + TAGS_PER_PAGE));
  return pages;
}

export function tagLabel(tag: PriceTag): QrLabel {
  return { value: tag.productId, heading: tag.sku, caption: tag.position || tag.name };
}

export const qrKey = (value: string) => ["printing", "qr", value] as const;

/**
 * The QR images of the values, fetched together; `loading` while any is missing,
 * `error` when one could not be made (a sheet printed so would carry a blank
 * square), and `retry` asks again for those.
 */
export function useQrImages(values: string[], enabled: boolean) {
  const results = useQueries({
    queries: values.map((value) => ({
      queryKey: qrKey(value),
      queryFn: () => invoke<string>("generate_qr_png", { value }),
      enabled,
      staleTime: Infinity,
      gcTime: Infinity,
      meta: { suppressErrorToast: true },
    })),
  });
  const images = new Map<string, string>();
  results.forEach((r, i) => {
    if (r.data) images.set(values[i], r.data);
  });
  const failed = results.filter((r) => r.isError);
  return {
    images,
    loading: results.some((r) => r.isPending),
    error: failed[0]?.error ?? null,
    retry: () => failed.forEach((r) => void r.refetch()),
  };
}
