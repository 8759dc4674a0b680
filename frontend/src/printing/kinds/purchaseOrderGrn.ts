/**
 * The goods received note of a purchase order: what was received of each line, and damaged. The
 * received and damaged quantities are kept in stock units; they print in the unit the order
 * prints the line in (its code, as every document writes units) when they convert into it
 * exactly, else in the product's stock unit.
 */
import { decCompare, normalizeDecimal } from "../../lib/decimal";
import { formatMoney, formatQuantity } from "../../lib/format";
import { orderRows } from "../orderLines";
import { list } from "../records";
import { currencyHeader, grandTotal, itemCode } from "../sheetModel";
import { stockQuantitiesInOneUnit } from "../units";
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
        items: orderRows(list(order.items), source.profiles, {}).map(({ line: l, view }) => {
          const {
            unit,
            quantities: [received, damaged],
          } = stockQuantitiesInOneUnit(
            view,
            l.productId ? source.profiles.get(l.productId) : undefined,
            [l.receivedQuantity || l.quantity || "0", l.damagedQuantity || "0"],
            l.baseUom || l.salesUom || "",
          );
          const sku = (l.productSku ?? "").trim();
          const parts = [
            ...(sku && l.productName ? [l.productName] : []),
            ...(decCompare(damaged!, "0") > 0
              ? [`${t("labels.damaged")}: ${formatQuantity(damaged!, unit || undefined)}`]
              : []),
          ];
          return {
            code: itemCode(sku, l.productName),
            ...(parts.length > 0 ? { description: parts.join(" · ") } : {}),
            qtyDisplay: formatQuantity(received!, unit || undefined),
            lineTotal: formatMoney(normalizeDecimal(l.lineTotal)),
          };
        }),
      },
    ];
    model.totals = [grandTotal(ctx, order.amounts?.total_amount)];
    return model;
  },
};
