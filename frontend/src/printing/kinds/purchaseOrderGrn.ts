/** The goods received note of a purchase order: what was received of each line, and damaged. */
import { decCompare, normalizeDecimal } from "../../lib/decimal";
import { formatMoney, formatQuantity } from "../../lib/format";
import { list } from "../records";
import { currencyHeader, grandTotal, itemCode } from "../sheetModel";
import type { DocumentKindDefinition } from "./kind";
import {
  loadPurchaseOrder,
  purchaseModel,
  purchaseOrder,
  type PurchaseSource,
} from "./purchaseOrder";

export const purchaseOrderGrn: DocumentKindDefinition<PurchaseSource> = {
  load: (id, call) => loadPurchaseOrder("purchase_order_grn", id, call),
  brandingLocation: purchaseOrder.brandingLocation,
  build(source, ctx, branding) {
    const { t } = ctx;
    const order = source.order;
    const model = purchaseModel(source, ctx, branding, {
      titleKey: "titles.grn",
      date: order.receivedDate || order.orderDate,
      columns: {
        code: t("columns.code"),
        quantity: t("labels.received"),
        total: currencyHeader(ctx, "columns.total"),
      },
      cityState: false,
    });
    model.groups = [
      {
        items: list(order.items).map((l) => {
          const unit = l.salesUom || l.baseUom || undefined;
          const received = normalizeDecimal(
            l.receivedQuantity || l.displayQuantity || l.quantity || "0",
          );
          const sku = (l.productSku ?? "").trim();
          const damaged = normalizeDecimal(l.damagedQuantity);
          const parts = [
            ...(sku && l.productName ? [l.productName] : []),
            ...(decCompare(damaged, "0") > 0
              ? [`${t("labels.damaged")}: ${formatQuantity(damaged, unit)}`]
              : []),
          ];
          return {
            code: itemCode(sku, l.productName),
            ...(parts.length > 0 ? { description: parts.join(" · ") } : {}),
            qtyDisplay: formatQuantity(received, unit),
            lineTotal: formatMoney(normalizeDecimal(l.lineTotal)),
          };
        }),
      },
    ];
    model.totals = [grandTotal(ctx, order.amounts?.total_amount)];
    return model;
  },
};
