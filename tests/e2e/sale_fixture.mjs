// A workspace's first sale for the report tests: a stocked product, a
// branch, a customer and one box (12 pieces at 1,200 each) ordered and
// dispatched today.
import { check, invokeInPage, workspaceToday } from "./harness.mjs";
import { adjustStock, createLocation, stockedProduct } from "./stock_fixture.mjs";

/** The workspace's business day, on which the program counts the sale. */
export const today = () => workspaceToday();

/** A sale of one box (12 pieces at 1,200 each) dispatched today. */
export async function saleDispatchedToday(page) {
  const { box, product } = await stockedProduct(page);
  const branch = await createLocation(page, "Main Warehouse", true);
  await adjustStock(page, {
    productId: product.id,
    locationId: branch.id,
    type: "add",
    quantity: "10",
    unitId: box.id,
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
  const order = await invokeInPage(page, "trading_create_sales_order", {
    req: {
      customerId: customer.id,
      locationId: branch.id,
      orderDate: today(),
      shippingAmount: "0",
      items: [
        {
          productId: product.id,
          unitId: box.id,
          billReference: "B-1",
          quantity: "12",
          unitPrice: "1200",
          taxRate: "0",
          discountRate: "0",
        },
      ],
      charges: [],
    },
  });
  await invokeInPage(page, "trading_confirm_sales_order", { id: order.id });
  const driver = await invokeInPage(page, "logistics_create_driver", {
    req: { name: "Imran Khan", phone: "0301-1112223" },
  });
  const delivery = await invokeInPage(page, "logistics_create_delivery", {
    req: {
      salesOrderId: order.id,
      customerId: customer.id,
      fromLocationId: branch.id,
      driverId: driver.id,
      items: [
        {
          productId: product.id,
          unitId: box.id,
          salesOrderItemId: order.items[0].id,
          stockQuantity: "12",
        },
      ],
    },
  });
  const dispatched = await invokeInPage(page, "logistics_dispatch_delivery", { id: delivery.id });
  check(
    dispatched?.status === "dispatched",
    `delivery not dispatched: ${JSON.stringify(dispatched)}`,
  );
  return { product, branch, customer };
}
