// The setup the stock browser tests share: a new workspace signed in on the
// real program, and a product stocked in pieces with a box of 12 among its
// units, locations and stock made through the page's own bridge, and the
// inventory pages opened from the sidebar.
import { invokeInPage, screenshots, startSignedIn, check } from "./harness.mjs";

/** The program and the stand-in started, a page signed in as a new owner (startSignedIn). */
export async function startStockSession(args) {
  const shot = screenshots(args.out);
  const { run, page } = await startSignedIn(args);
  return { shot, run, page };
}

/** The units PCS and BOX, and a product (default "Mixer tap", TAP-01) stocked in pieces, with a
 *  box of 12 among its units. */
export async function stockedProduct(page, { sku = "TAP-01", name = "Mixer tap" } = {}) {
  const unit = (code, unitName) =>
    invokeInPage(page, "catalog_create_uom_unit", {
      req: {
        code,
        name: unitName,
        symbol: code.toLowerCase(),
        dimensionKind: "custom",
        status: "active",
        precisionScale: 4,
      },
    });
  const piece = await unit("PCS", "Piece");
  const box = await unit("BOX", "Box");
  const edge = (unitId, toStockFactor, isStock) => ({
    unitId,
    toStockFactor,
    isStock,
    isSales: true,
    isPurchase: true,
    isLoose: false,
    isReporting: false,
  });
  const product = await invokeInPage(page, "catalog_create_product", {
    req: {
      sku,
      name,
      status: "active",
      uom: { stockUnitId: piece.id, stockUom: "PCS", purchaseUom: "PCS", salesUom: "PCS" },
      costPrice: "900",
      sellPrice: "1200",
      draftUomProfile: {
        stockUnitId: piece.id,
        defaultPurchaseUnitId: piece.id,
        defaultSalesUnitId: piece.id,
        edges: [edge(piece.id, "1", true), edge(box.id, "12", false)],
      },
    },
  });
  check(product?.id, "the product was not created");
  return { piece, box, product };
}

/** A warehouse location with a generated code. */
export async function createLocation(page, name, isDefault = false) {
  const location = await invokeInPage(page, "inv_create_location", {
    req: { name, code: "", locationType: "warehouse", isActive: true, isDefault },
  });
  check(location?.id, `the location ${name} was not created`);
  return location;
}

/** A manual adjustment of the product at the location; returns the adjustment. */
export function adjustStock(page, { productId, locationId, type, quantity, unitId, note }) {
  return invokeInPage(page, "inv_create_adjustment", {
    req: {
      productId,
      locationId,
      adjustmentType: type,
      quantity,
      unitId,
      auditNote: note,
    },
  });
}

/** The sidebar, with its Inventory group opened. */
export async function inventorySidebar(page) {
  const sidebar = page.getByRole("complementary", { name: "Sidebar" });
  await sidebar.getByRole("button", { name: "Inventory" }).click();
  return sidebar;
}

/**
 * The stocked product (stockedProduct) with `quantity` of its `unit` ("box" of 12, or "piece")
 * in stock at a default branch "Main Warehouse", and a customer "Amna Traders".
 */
export async function tradingSetup(page, { quantity = "100", unit = "box" } = {}) {
  const { piece, box, product } = await stockedProduct(page);
  const branch = await createLocation(page, "Main Warehouse", true);
  await adjustStock(page, {
    productId: product.id,
    locationId: branch.id,
    type: "add",
    quantity,
    unitId: (unit === "piece" ? piece : box).id,
    note: "Opening stock",
  });
  const customer = await invokeInPage(page, "trading_create_customer", {
    req: {
      name: "Amna Traders",
      customerType: "retail",
      contact: { phone: "0300-7654321" },
      invoiceNumbers: [],
      creditLimit: "0",
    },
  });
  check(customer?.id, "the customer was not created");
  return { piece, box, product, branch, customer };
}
