// End to end: customers and suppliers of a new workspace, managed on their
// pages. The real cloud stand-in process, the real program without a display
// (SQLCipher database, command engine), Debian's chromium. The owner creates a
// customer (the phone check of the editor first), finds it by its phone,
// edits it, is refused a second customer with the same phone written another
// way (the back end compares the last ten digits), deletes the first after confirmation (by a
// delete whose sync answers late, the list read again without it first: the page still leaves
// for the list); then creates, edits and deletes a supplier; the customers page then shows in
// Urdu, right to left.
//
//   node parties.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: customers-created.png, suppliers-edited.png, customers-ur.png.
import {
  cancelTyped,
  check,
  e2eArguments,
  e2eMain,
  holdSyncReplyUntilRead,
  invokeInPage,
  screenshots,
  startSignedIn,
  waitForAnswer,
} from "./harness.mjs";

const args = e2eArguments("parties.e2e.mjs");

const listed = async (page, command) => {
  const out = await invokeInPage(page, command, { filter: { page: 1, pageSize: 50 } });
  return typeof out === "string" ? JSON.parse(out) : out;
};

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);

    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Trading" }).click();
    await sidebar.getByRole("link", { name: "Customers" }).click();
    await page.getByText("No customers yet.").waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/customers", `customers page: ${page.url()}`);

    // The editor's own check first: eleven digits are asked for.
    await page.getByRole("button", { name: "New customer" }).click();
    const editor = page.getByRole("dialog", { name: "New customer" });
    await editor.getByLabel("Name").fill("northside hardware");
    await editor.getByLabel("Phone", { exact: true }).fill("0300 12345");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor.getByText("Phone must have 11 digits").waitFor({ timeout: 10_000 });
    await editor.getByLabel("Phone", { exact: true }).fill("0300-1234567");
    await editor.getByRole("button", { name: "Save" }).click();
    const row = page.getByTestId("party-row").filter({ hasText: "Northside Hardware" });
    await row.waitFor({ timeout: 20_000 });
    const stored = await listed(page, "trading_list_customers");
    check(stored.length === 1 && /^CUS-\d{4}-00001$/.test(stored[0].code), JSON.stringify(stored));
    await shot(page, "customers-created.png");

    // Found by its phone, written another way.
    await page.getByTestId("customers-page").getByLabel("Search").fill("3001234567");
    await row.waitFor({ timeout: 10_000 });

    // Edited from its pane.
    await row.click();
    await page.getByTestId("party-pane").waitFor({ timeout: 10_000 });
    await page.getByRole("button", { name: "Edit", exact: true }).click();
    const edit = page.getByRole("dialog", { name: "Edit customer" });
    await edit.getByLabel("Credit limit").fill("2500");
    await edit.getByRole("button", { name: "Save" }).click();
    // Saved as an edit of the row: its version raised (the server's own once the sync has
    // uploaded it).
    await waitForAnswer(
      page,
      "trading_list_customers",
      { filter: { page: 1, pageSize: 5 } },
      (list) => list[0]?.creditLimit === "2500.0000" && list[0]?.version >= 1,
      { what: "the customer's credit limit" },
    );

    // The same phone written another way belongs to the first customer.
    await page.getByRole("button", { name: "New customer" }).click();
    await editor.getByLabel("Name").fill("Copy Cat");
    await editor.getByLabel("Phone", { exact: true }).fill("(0300) 123 4567");
    await editor.getByRole("button", { name: "Save" }).click();
    await editor
      .getByText("This phone number already belongs to another record.")
      .waitFor({ timeout: 10_000 });
    await cancelTyped(page, editor);

    // Deleted after confirmation, by a delete whose sync answers late: the page reads the list
    // again on the sync's "db-synced", without the customer, so that its pane is gone before the
    // sync's own answer reaches the page. The reply to the sync the delete begins is held back on
    // the page's socket until the list read again has come through; the delete still leaves for
    // the list.
    const late = await holdSyncReplyUntilRead(page, "trading_list_customers");
    const paneAddress = new URL(page.url()).pathname;
    check(/^\/customers\/.+/.test(paneAddress), `the customer's pane: ${page.url()}`);
    await page.reload();
    await page.getByTestId("party-pane").waitFor({ timeout: 20_000 });
    late.holding = true;
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
    await page.getByText("No customers yet.").waitFor({ timeout: 20_000 });
    await page.waitForURL((url) => url.pathname === "/customers", { timeout: 30_000 });
    check(late.sync !== null && late.reads.size > 0, "the delete's sync read the list again");
    late.holding = false;
    check((await listed(page, "trading_list_customers")).length === 0, "customer deleted");

    // A supplier: created, found by phone, edited, deleted.
    await sidebar.getByRole("link", { name: "Suppliers" }).click();
    await page.getByText("No suppliers yet.").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "New supplier" }).click();
    const supplierEditor = page.getByRole("dialog", { name: "New supplier" });
    await supplierEditor.getByLabel("Name").fill("karachi steel");
    await supplierEditor.getByLabel("Phone", { exact: true }).fill("021-34567890");
    await supplierEditor.getByRole("button", { name: "Save" }).click();
    const supplierRow = page.getByTestId("party-row").filter({ hasText: "Karachi Steel" });
    await supplierRow.waitFor({ timeout: 20_000 });
    await page.getByTestId("suppliers-page").getByLabel("Search").fill("34567890");
    await supplierRow.click();
    await page.getByRole("button", { name: "Edit", exact: true }).click();
    const supplierEdit = page.getByRole("dialog", { name: "Edit supplier" });
    await supplierEdit.getByLabel("Contact person").fill("Imran");
    await supplierEdit.getByRole("button", { name: "Save" }).click();
    await waitForAnswer(
      page,
      "trading_list_suppliers",
      { filter: { page: 1, pageSize: 5 } },
      (list) => list[0]?.contactPerson === "Imran" && list[0]?.version >= 1,
      { what: "the supplier's contact person" },
    );
    await shot(page, "suppliers-edited.png");
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
    await page.getByText("No suppliers yet.").waitFor({ timeout: 20_000 });

    // In Urdu, right to left.
    await sidebar.getByRole("link", { name: "Customers" }).click();
    await page.getByText("No customers yet.").waitFor({ timeout: 20_000 });
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "گاہک" }).waitFor({ timeout: 10_000 });
    check(
      (await page.evaluate(() => document.documentElement.dir)) === "rtl",
      "the Urdu page reads right to left",
    );
    await shot(page, "customers-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "parties" },
);
