// End to end: the attribute templates of a new workspace, managed on their
// page. The real cloud stand-in process, the real program without a display
// (SQLCipher database, command engine), Debian's chromium. The owner is
// stopped by the editor's checks, creates a template with a list-of-options
// field (key typed freely, options trimmed and without repeats), finds its
// schema stored as sent, renames it, creates a second template of the same
// name under a new slug, deletes the first after confirmation, and finds the
// result unchanged after a reload; the page then shows in Urdu, right to left.
//
//   node attribute_templates.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: attributes-created.png, attributes-final.png, attributes-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  screenshots,
  startSignedIn,
  waitForShell,
  waitForSyncToSettle,
} from "./harness.mjs";

const args = e2eArguments("attribute_templates.e2e.mjs");

/** The templates as the program lists them. */
const stored = (page) =>
  page.evaluate(async () => {
    const list = await window.__FERROVANE__.invoke("catalog_list_attribute_templates");
    return typeof list === "string" ? JSON.parse(list) : list;
  });

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);

    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    await sidebar.getByRole("button", { name: "Catalog" }).click();
    await sidebar.getByRole("link", { name: "Attributes" }).click();
    await page.getByText("No attribute templates yet.").waitFor({ timeout: 20_000 });
    check(new URL(page.url()).pathname === "/attributes", `attributes page: ${page.url()}`);

    // The checks come before anything is sent.
    await page.getByRole("button", { name: "New template" }).click();
    await page.getByLabel("Field 1 type").selectOption("enum");
    await page.getByRole("button", { name: "Save" }).click();
    for (const text of [
      "Name is required",
      "Field 1: Key is required",
      "Field 1: Label is required",
      "Enum options are required for enum fields",
    ]) {
      await page.getByText(text, { exact: true }).waitFor({ timeout: 10_000 });
    }
    check((await stored(page)).length === 0, "a refused template reached the program");

    await page.getByLabel("Name", { exact: true }).fill("Shoes");
    await page.getByLabel("Field 1 key").fill("EU Size");
    check(
      (await page.getByLabel("Field 1 key").inputValue()) === "eu_size",
      "the typed key is not normalised",
    );
    await page.getByLabel("Field 1 label").fill("EU size");
    const option = page.getByLabel("Field 1 new option");
    for (const typed of ["  42 ", "42", "43"]) {
      await option.fill(typed);
      await option.press("Enter");
    }
    await page.getByRole("checkbox", { name: "Field 1 required" }).check();
    await page.getByRole("button", { name: "Save" }).click();
    await page
      .getByTestId("template-row")
      .filter({ hasText: "Shoes" })
      .waitFor({ timeout: 20_000 });
    let templates = await stored(page);
    check(
      templates.length === 1 && templates[0].slug === "shoes",
      `created: ${JSON.stringify(templates)}`,
    );
    // Once synchronised, the version is the server's, so only its rise is checked.
    const createdVersion = templates[0].version;
    check(
      JSON.stringify(templates[0].schema) ===
        JSON.stringify({
          fields: [
            {
              enumOptions: ["42", "43"],
              key: "eu_size",
              label: "EU size",
              required: true,
              sortOrder: 0,
              type: "enum",
            },
          ],
        }),
      `schema: ${JSON.stringify(templates[0].schema)}`,
    );
    await shot(page, "attributes-created.png");

    // Renamed: the slug stays, the version rises.
    await waitForSyncToSettle(page);
    await page.getByLabel("Name", { exact: true }).fill("Footwear");
    await page.getByRole("button", { name: "Save" }).click();
    await page
      .getByTestId("template-row")
      .filter({ hasText: "Footwear" })
      .waitFor({ timeout: 20_000 });
    templates = await stored(page);
    check(
      templates[0].name === "Footwear" &&
        templates[0].slug === "shoes" &&
        templates[0].version > createdVersion,
      `renamed: ${JSON.stringify(templates)}`,
    );

    // A second "Shoes": the taken slug is avoided.
    await page.getByRole("button", { name: "New template" }).click();
    await page.getByLabel("Name", { exact: true }).fill("Shoes");
    await page.getByLabel("Field 1 key").fill("colour");
    await page.getByLabel("Field 1 label").fill("Colour");
    await page.getByRole("button", { name: "Save" }).click();
    await page
      .getByTestId("template-row")
      .filter({ hasText: "Shoes" })
      .waitFor({ timeout: 20_000 });
    templates = await stored(page);
    check(
      JSON.stringify(templates.map((t) => t.slug)) === JSON.stringify(["shoes", "shoes-2"]),
      `slugs: ${templates.map((t) => t.slug)}`,
    );

    // Footwear goes, after confirmation.
    await page.getByTestId("template-row").filter({ hasText: "Footwear" }).click();
    await page.getByRole("heading", { name: "Footwear" }).waitFor({ timeout: 10_000 });
    await page.getByRole("button", { name: "Delete", exact: true }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Delete template" }).click();
    await page
      .getByTestId("template-row")
      .filter({ hasText: "Footwear" })
      .waitFor({ state: "detached", timeout: 20_000 });

    await page.reload();
    await waitForShell(page);
    await page.getByTestId("template-row").first().waitFor({ timeout: 20_000 });
    const rows = await page.getByTestId("template-row").allTextContents();
    check(rows.length === 1 && rows[0].includes("Shoes"), `after reload: ${rows}`);
    check(
      JSON.stringify((await stored(page)).map((t) => t.slug)) === JSON.stringify(["shoes-2"]),
      "stored after delete",
    );
    await shot(page, "attributes-final.png");

    // In Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "خصوصیات سانچے" }).waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await page.getByTestId("template-row").first().click();
    await page.getByText("خانے", { exact: true }).waitFor({ timeout: 10_000 });
    await shot(page, "attributes-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "attribute-templates" },
);
