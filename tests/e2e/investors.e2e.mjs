// End to end: the investors page. The real cloud stand-in process, the real
// program without a display (SQLCipher database, command engine), Debian's
// chromium. The owner opens the investors page from the sidebar, creates an
// investor (the form asks no code; its own checks refuse an empty name and a
// malformed e-mail first), sees it listed with its drawn code, edits it (the
// code is now asked for, refused empty, then changed by hand along with the
// name), and sees the edited investor listed; the page then shows in Urdu,
// right to left.
//
//   node investors.e2e.mjs --program build/src/ferrovane
//        --standin build/tools/cloud_standin/ferrovane-cloud-standin --out build/e2e-screenshots
//
// Screenshots: investors-form.png, investors-list.png, investors-ur.png.
import {
  check,
  e2eArguments,
  e2eMain,
  invokeInPage,
  screenshots,
  startSignedIn,
  waitForSyncToSettle,
} from "./harness.mjs";

const args = e2eArguments("investors.e2e.mjs");

await e2eMain(
  async () => {
    const shot = screenshots(args.out);
    const { page } = await startSignedIn(args);
    const sidebar = page.getByRole("complementary", { name: "Sidebar" });
    const dialog = page.getByRole("dialog");

    await sidebar.getByRole("button", { name: "Investors" }).click();
    await sidebar.getByRole("link", { name: "Investors" }).click();
    await page.getByText("No investors yet.").waitFor({ timeout: 20_000 });

    // A new investor: no code asked; the form's own checks first.
    await page.getByRole("button", { name: "New investor" }).click();
    await dialog.getByLabel("Name").waitFor();
    check((await dialog.getByLabel("Code").count()) === 0, "the new investor's form asks a code");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("Name is required").waitFor({ timeout: 10_000 });
    await dialog.getByLabel("Name").fill("Amina Capital");
    await dialog.getByLabel("Type").selectOption({ label: "Company" });
    await dialog.getByLabel("E-mail").fill("amina@");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("Invalid email format").waitFor({ timeout: 10_000 });
    await dialog.getByLabel("E-mail").fill("amina@capital.pk");
    await dialog.getByLabel("Phone").fill("0300 1234567");
    await shot(page, "investors-form.png");
    await dialog.getByRole("button", { name: "Save" }).click();
    const row = (name) => page.getByTestId("investor-row").filter({ hasText: name });
    await row("Amina Capital").waitFor({ timeout: 20_000 });
    const drawn = (await row("Amina Capital").getByTestId("investor-code").textContent()) ?? "";
    check(/^INV-\d{4}-00001$/.test(drawn.trim()), `investor code not drawn: ${drawn}`);
    check(
      ((await row("Amina Capital").textContent()) ?? "").includes("Company"),
      "the investor's type is not shown",
    );

    // Edited once its upload settled: the code is asked for now, and may be changed.
    await waitForSyncToSettle(page);
    await page.reload();
    await row("Amina Capital").getByRole("button", { name: "Edit" }).click();
    const code = dialog.getByLabel("Code");
    await code.waitFor({ timeout: 10_000 });
    check((await code.inputValue()) === drawn.trim(), "the editor does not show the code");
    await code.fill("");
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText("Code is required").waitFor({ timeout: 10_000 });
    await code.fill("INV-AMINA-1");
    await dialog.getByLabel("Name").fill("Amina Capital Ltd");
    await dialog.getByRole("button", { name: "Save" }).click();
    const edited = row("Amina Capital Ltd");
    await edited.filter({ hasText: "INV-AMINA-1" }).waitFor({ timeout: 20_000 });
    await shot(page, "investors-list.png");
    const [stored] = await invokeInPage(page, "investor_list", {});
    check(
      stored?.code === "INV-AMINA-1" &&
        stored?.name === "Amina Capital Ltd" &&
        stored?.email === "amina@capital.pk" &&
        stored?.investorType === "company",
      `stored investor: ${JSON.stringify(stored)}`,
    );

    // In Urdu, right to left.
    await page.getByTestId("language-switch").click();
    await page.getByRole("heading", { name: "سرمایہ کار" }).first().waitFor({ timeout: 10_000 });
    await edited.waitFor({ timeout: 10_000 });
    check(
      await page.evaluate(() => document.documentElement.dir === "rtl"),
      "the Urdu page is not right to left",
    );
    await shot(page, "investors-ur.png");

    check(page.problems.length === 0, `page errors: ${page.problems.join("; ")}`);
  },
  { failureShots: args.out, name: "investors" },
);
