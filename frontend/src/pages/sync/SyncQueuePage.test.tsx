// The sync queue page against a fake back end: a long queue is drawn 50 rows
// at a time, 50 more each time the user asks (or scrolls to its end), and a
// new filter starts again from the first 50.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
import { changeLanguage } from "../../i18n";
import type { SyncQueueItem } from "./syncQueueApi";
import "./SyncQueuePage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const item = (n: number): SyncQueueItem => ({
  id: `0190f5a2-6c1e-7a3b-9c4d-${String(n).padStart(12, "0")}`,
  tableName: n % 2 === 0 ? "products" : "customers",
  operation: "update",
  recordReference: `0190f5a2-6c1e-7a3b-9c4d-${String(1000 + n).padStart(12, "0")}`,
  status: "pending",
  attempts: 0,
  maxAttempts: 10,
  nextRetryAt: null,
  route: null,
  lastErrorCode: null,
  lastError: null,
});

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the sync queue", () => {
  it("grows by 50 rows and starts again at 50 when a filter changes", async () => {
    const queue = Array.from({ length: 130 }, (_, i) => item(i));
    startApp("/sync/queue", {
      auth_restore_session: () => signedIn(["sync:force"]),
      trigger_sync: () => null,
      get_sync_status: () => ({ state: "synced", recoveryActive: false }),
      list_sync_queue: () => queue,
    });
    const page = await screen.findByTestId("sync-queue");
    const rows = async (n: number) => {
      await within(page).findAllByTestId("queue-row");
      expect(within(page).getAllByTestId("queue-row")).toHaveLength(n);
    };
    await rows(50);
    fireEvent.click(within(page).getByRole("button", { name: "Show more" }));
    await rows(100);
    fireEvent.click(within(page).getByRole("button", { name: "Show more" }));
    await rows(130);
    expect(within(page).queryByRole("button", { name: "Show more" })).toBeNull();

    // 65 of them are products: a new filter shows its first 50.
    fireEvent.change(within(page).getByLabelText("Table"), { target: { value: "products" } });
    await rows(50);
  });

  it("shows refusals in words and says beside the failed count that the last cycle failed", async () => {
    const failed = (n: number, lastError: string): SyncQueueItem => ({
      ...item(n),
      status: "failed",
      attempts: 10,
      lastErrorCode: "VALIDATION",
      lastError,
    });
    startApp("/sync/queue", {
      auth_restore_session: () => signedIn(["sync:force"]),
      trigger_sync: () => null,
      get_sync_status: () => ({
        state: "pending",
        outboxCount: 3,
        recoveryActive: false,
        lastSyncError: "sync HTTP 503 \u2014 <html>busy</html>",
      }),
      list_sync_queue: () => [
        failed(
          1,
          'sync HTTP 422 \u2014 {"error":{"code":"VALIDATION","message":"Price must not be negative"}}',
        ),
        failed(2, "sync HTTP 422 \u2014 upstream said no"),
        { ...item(3), lastError: "disk is full" },
      ],
    });
    const page = await screen.findByTestId("sync-queue");
    await within(page).findAllByTestId("queue-row");
    const errors = within(page)
      .getAllByTestId("queue-last-error")
      .map((e) => e.textContent);
    expect(errors).toEqual([
      "Price must not be negative",
      "The server did not accept this change.",
      "disk is full",
    ]);
    expect(page.textContent).not.toContain("sync HTTP");

    expect(within(page).getByTestId("queue-failed-count").textContent).toBe("2");
    expect((await within(page).findByTestId("queue-failed-count-note")).textContent).toBe(
      "Last sync failed: The server could not be reached or refused the upload.",
    );

    // The opened row's details say the same words.
    fireEvent.click(within(page).getAllByTestId("queue-row")[0]);
    expect((await within(page).findByTestId("queue-error")).textContent).toContain(
      "Price must not be negative",
    );
  });

  it("names the record and what to do for the sync's own refusals, and the top bar counts the failed as the card does", async () => {
    const edge: SyncQueueItem = {
      ...item(7),
      tableName: "product_uom_edge",
      operation: "create",
      recordReference: "Tea (SKU-1)",
      status: "failed",
      attempts: 1,
      lastErrorCode: "SYNC_DUPLICATE_KEY",
      lastError:
        'Another product_uom_edge record already holds product_id "01a2c361-0000-7000-8000-000000000001" on the server',
    };
    const allocation: SyncQueueItem = {
      ...item(8),
      tableName: "transaction_allocations",
      recordReference: "PAY-2026-00001",
      status: "failed",
      attempts: 1,
      lastErrorCode: "SYNC_APPLY_FAILED",
      lastError:
        'insert or update on table "transaction_allocations" violates foreign key constraint "fk_x"',
    };
    const member: SyncQueueItem = {
      ...item(9),
      tableName: "investment_profit_pool_members",
      recordReference: "Spring pool",
      status: "failed",
      attempts: 1,
      lastErrorCode: "SYNC_PARENT_DELETED",
      lastError: "The investment_profit_pools record this ... is deleted on the server",
    };
    startApp("/sync/queue", {
      auth_restore_session: () => signedIn(["sync:force"]),
      trigger_sync: () => null,
      get_sync_status: () => ({
        state: "failed",
        outboxCount: 3,
        failedCount: 3,
        lastSyncedAt: "2026-12-17T10:00:00Z",
        recoveryActive: false,
      }),
      list_sync_queue: () => [edge, allocation, member],
    });
    const page = await screen.findByTestId("sync-queue");
    const rows = await within(page).findAllByTestId("queue-row");
    expect(rows[0].textContent).toContain("Tea (SKU-1)");
    const errors = within(page)
      .getAllByTestId("queue-last-error")
      .map((e) => e.textContent);
    expect(errors).toEqual([
      "Another Unit conversion on the server already has the same name, code or key as Unit conversion Tea (SKU-1). Change Unit conversion Tea (SKU-1) here and retry, or discard the change.",
      expect.stringContaining("could not store"),
      expect.stringContaining("was deleted on another device"),
    ]);
    for (const raw of [
      "product_uom_edge",
      "01a2c361",
      "foreign key",
      "SYNC_",
      "transaction_allocations",
    ])
      expect(page.textContent).not.toContain(raw);
    fireEvent.click(rows[0]);
    expect((await within(page).findByTestId("queue-error")).textContent).not.toContain("SYNC_");
    expect(within(page).getByTestId("queue-failed-count").textContent).toBe("3");
    expect((await screen.findByTestId("sync-indicator")).textContent).toContain("3 failed");
  });

  it("tells a count set from a stock since changed, by hand or in a stock take, to count again, and a purchase line corrected from a receipt since changed to be corrected again, in English and Urdu, and keeps the code's words for other tables", async () => {
    for (const language of ["en", "ur"] as const) {
      const refused = (n: number, tableName: string): SyncQueueItem => ({
        ...item(n),
        tableName,
        operation: "create",
        recordReference: "Tea (SKU-1)",
        status: "failed",
        attempts: 1,
        lastErrorCode: "SYNC_STATE_CONFLICT",
        lastError: "The stock changed on another device since it was counted ...",
      });
      startApp("/sync/queue", {
        auth_restore_session: () => signedIn(["sync:force"]),
        trigger_sync: () => null,
        get_sync_status: () => ({ state: "idle", recoveryActive: false }),
        list_sync_queue: () => [
          refused(1, "manual_adjustments"),
          refused(2, "sales_orders"),
          refused(3, "stock_takes"),
          refused(4, "stock_take_items"),
          refused(5, "purchase_order_items"),
        ],
      });
      if (language === "ur") await act(() => changeLanguage("ur"));
      const page = await screen.findByTestId("sync-queue");
      await within(page).findAllByTestId("queue-row");
      const errors = within(page)
        .getAllByTestId("queue-last-error")
        .map((e) => e.textContent);
      const texts = {
        en: [
          "count the shelf again",
          "was moved on by another device first",
          "in a new one",
          "correct the line again",
        ],
        ur: [
          "شیلف دوبارہ گنیں",
          "کسی اور ڈیوائس نے پہلے آگے بڑھا دیا",
          "نئے اسٹاک ٹیک میں",
          "سطر کو اب کی مقدار سے دوبارہ درست کریں",
        ],
      }[language];
      expect(errors).toEqual([
        expect.stringContaining(texts[0]),
        expect.stringContaining(texts[1]),
        expect.stringContaining(texts[2]),
        expect.stringContaining(texts[2]),
        expect.stringContaining(texts[3]),
      ]);
      expect(errors[1]).not.toContain(texts[0]);
      await cleanupApp();
      resetApp();
    }
  });

  it("tells a price level refused by the workspace's one default, and its step's audit entry, that another device made another level the default first, in English and Urdu, and keeps the clash's words for its other keys", async () => {
    for (const language of ["en", "ur"] as const) {
      const refused = (n: number, tableName: string, refusedKey?: string): SyncQueueItem => ({
        ...item(n),
        tableName,
        recordReference: n === 3 ? "Retail" : "Trade",
        status: "failed",
        attempts: 1,
        lastErrorCode: "SYNC_DUPLICATE_KEY",
        lastError: "Another device made another price level the default first ...",
        ...(refusedKey ? { refusedKey } : {}),
      });
      startApp("/sync/queue", {
        auth_restore_session: () => signedIn(["sync:force"]),
        trigger_sync: () => null,
        get_sync_status: () => ({ state: "idle", recoveryActive: false }),
        // The step's two rows, and a level whose slug another holds.
        list_sync_queue: () => [
          refused(1, "price_levels", "oneDefault"),
          refused(2, "audit_logs", "oneDefault"),
          refused(3, "price_levels"),
        ],
      });
      if (language === "ur") await act(() => changeLanguage("ur"));
      const page = await screen.findByTestId("sync-queue");
      await within(page).findAllByTestId("queue-row");
      const errors = within(page)
        .getAllByTestId("queue-last-error")
        .map((e) => e.textContent);
      const texts = {
        en: {
          first: "Another device made another price level the default first",
          trade: "so the server refused Price level Trade with this device's change of the default",
          audit: "so the server refused Audit entry",
          slug: "Another Price level on the server already has the same name, code or key as Price level Retail.",
        },
        ur: {
          first: "کسی اور ڈیوائس نے پہلے کسی دوسرے قیمت درجے کو طے شدہ بنا دیا",
          trade: "قیمت درجہ Trade کو رد کر دیا",
          audit: "آڈٹ اندراج",
          slug: "سرور پر ایک اور قیمت درجہ کا نام، کوڈ یا کلید قیمت درجہ Retail جیسی ہے۔",
        },
      }[language];
      expect(errors).toEqual([
        expect.stringContaining(texts.trade),
        expect.stringContaining(texts.audit),
        expect.stringContaining(texts.slug),
      ]);
      for (const error of errors.slice(0, 2)) expect(error).toContain(texts.first);
      expect(errors[2]).not.toContain(texts.first);
      await cleanupApp();
      resetApp();
    }
  });

  it("says whom another user's entry waits for, and the top bar counts it apart, in English and Urdu", async () => {
    // Two entries the owner left queued on this PC, with one of the clerk's
    // own or without.
    for (const [language, own] of [
      ["en", true],
      ["ur", true],
      ["en", false],
      ["ur", false],
    ] as const) {
      startApp("/sync/queue", {
        auth_restore_session: () => signedIn(["sync:force"]),
        trigger_sync: () => null,
        get_sync_status: () => ({
          state: "pending",
          recoveryActive: false,
          outboxCount: own ? 3 : 2,
          waitingCount: 2,
        }),
        list_sync_queue: () => [
          { ...item(1), waitsFor: "Sana Mir" },
          { ...item(2), waitsFor: "Sana Mir" },
          ...(own ? [item(3)] : []),
        ],
      });
      if (language === "ur") await act(() => changeLanguage("ur"));
      const texts = {
        en: {
          waits: "Waits for Sana Mir to sign in on this computer",
          indicator: own ? "1 pending" : "2 waiting for another user",
        },
        ur: {
          waits: "Sana Mir کے اس کمپیوٹر پر سائن اِن کرنے کا انتظار ہے",
          indicator: own ? "1 زیرِ التوا" : "2 کسی دوسرے صارف کے منتظر",
        },
      }[language];
      const page = await screen.findByTestId("sync-queue");
      const rows = await within(page).findAllByTestId("queue-row");
      expect(
        rows.map((row) => within(row).queryByTestId("queue-waits-for")?.textContent ?? null),
      ).toEqual([texts.waits, texts.waits, ...(own ? [null] : [])]);
      const indicator = await screen.findByTestId("sync-indicator");
      await waitFor(() => expect(indicator.textContent).toBe(texts.indicator));
      await cleanupApp();
      resetApp();
    }
  });

  it("offers an entry whose retry overwrites the server's copy as Overwrite, behind its right and a confirmation, whatever its code", async () => {
    // A production order posted on an out-of-date copy, marked so by the
    // command; a conflict code the command does not mark; a network failure.
    const failed = (n: number, lastErrorCode: string, overwrites?: boolean): SyncQueueItem => ({
      ...item(n),
      status: "failed",
      attempts: 1,
      lastErrorCode,
      ...(overwrites ? { overwrites } : {}),
    });
    const queue = [
      failed(1, "SYNC_STATE_CONFLICT", true),
      failed(2, "SYNC_CONFLICT"),
      failed(3, "NETWORK_ERROR"),
    ];
    for (const mayResolve of [false, true]) {
      const backend = startApp("/sync/queue", {
        auth_restore_session: () =>
          signedIn(["sync:force", ...(mayResolve ? ["sync:resolve_conflict"] : [])]),
        trigger_sync: () => null,
        get_sync_status: () => ({ state: "failed", recoveryActive: false }),
        list_sync_queue: () => queue,
        retry_sync_queue_item: (args) => ({ ...queue[0], id: args.id, status: "pending" }),
      });
      const page = await screen.findByTestId("sync-queue");
      const rows = await within(page).findAllByTestId("queue-row");
      const buttons = rows.map((row) =>
        within(row)
          .queryAllByRole("button")
          .map((b) => b.textContent)
          .filter((text) => text === "Retry" || text === "Overwrite"),
      );
      expect(buttons).toEqual([mayResolve ? ["Overwrite"] : [], ["Retry"], ["Retry"]]);
      if (mayResolve) {
        fireEvent.click(within(rows[0]).getByRole("button", { name: "Overwrite" }));
        const dialog = await screen.findByRole("dialog");
        expect(backend.invocations.some((i) => i.command === "retry_sync_queue_item")).toBe(false);
        within(dialog).getByText("Overwrite the server version?");
        fireEvent.click(within(dialog).getByRole("button", { name: "Overwrite" }));
        await waitFor(() =>
          expect(
            backend.invocations
              .filter((i) => i.command === "retry_sync_queue_item")
              .map((i) => i.args),
          ).toEqual([{ id: queue[0].id }]),
        );
      }
      await cleanupApp();
      resetApp();
    }
  });

  it("offers to discard a record's unsent children along with it, in English and Urdu", async () => {
    for (const language of ["en", "ur"] as const) {
      const parent: SyncQueueItem = {
        ...item(1),
        tableName: "products",
        status: "failed",
        attempts: 1,
        lastErrorCode: "SYNC_CONFLICT",
      };
      let queue = [parent, { ...item(2), status: "failed", attempts: 1 }];
      const backend = startApp("/sync/queue", {
        auth_restore_session: () => signedIn(["sync:force", "sync:outbox:delete"]),
        trigger_sync: () => null,
        get_sync_status: () => ({ state: "failed", recoveryActive: false }),
        list_sync_queue: () => queue,
        discard_sync_queue_item: (args) => {
          if (!args.takeChildren)
            throw { code: "SYNC_UNSENT_CHILDREN", message: "1 unsent changes ..." };
          queue = [];
          return queue;
        },
      });
      if (language === "ur") await act(() => changeLanguage("ur"));
      const texts = {
        en: { discard: "Discard", title: "Discard its unsent changes too?", all: "Discard all" },
        ur: {
          discard: "ترک کریں",
          title: "اس کی نہ بھیجی گئی تبدیلیاں بھی ترک کریں؟",
          all: "سب ترک کریں",
        },
      }[language];
      const page = await screen.findByTestId("sync-queue");
      const [first] = await within(page).findAllByTestId("queue-row");
      fireEvent.click(within(first).getByRole("button", { name: texts.discard }));
      let dialog = await screen.findByRole("dialog");
      fireEvent.click(within(dialog).getByRole("button", { name: texts.discard }));
      // Refused for its children: offered again, taking them along.
      await screen.findByText(texts.title, { selector: "h2" });
      dialog = screen.getByRole("dialog");
      expect(document.documentElement.dir).toBe(language === "ur" ? "rtl" : "ltr");
      fireEvent.click(within(dialog).getByRole("button", { name: texts.all }));
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      const discards = backend.invocations.filter((i) => i.command === "discard_sync_queue_item");
      expect(discards.map((i) => i.args)).toEqual([
        { id: parent.id, takeChildren: false },
        { id: parent.id, takeChildren: true },
      ]);
      expect(screen.queryByText("1 unsent changes ...")).toBeNull();
      await cleanupApp();
      resetApp();
    }
  });
});
