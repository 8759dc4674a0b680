// The edit guard every dialog gets: untouched it closes on Escape, once a field
// is changed Escape asks "Unsaved changes" first, a dialog whose fields only
// choose what it shows never asks, and a change the program accepted after a
// press in the dialog is its save. Enter in a dialog's field saves it, and a
// closed dialog gives the focus back to what opened it. A page holding several
// editors saved apart stays asking while any of them holds something typed.
// And a field's error is what describes it.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Modal } from "../components/ui";
import { TextRow } from "../components/FormRows";
import { changeLanguage } from "../i18n";
import ur from "../locales/ur/common.json";
import { isPageEdit, noteSaved, useEditGuard } from "./editGuard";
import { useShell } from "./shellStore";

afterEach(() => {
  cleanup();
  useShell.setState({
    dirtyGuardIds: [],
    editedGuardIds: [],
    navigationGuardOpen: false,
    pendingProceed: null,
    pendingCancel: null,
  });
});

function Editor({ onClose, edits }: { onClose: () => void; edits?: boolean }) {
  const [name, setName] = useState("");
  return (
    <Modal open title="New location" onClose={onClose} edits={edits}>
      <TextRow id="name" label="Name" value={name} onChange={setName} />
      <button type="button">Save</button>
    </Modal>
  );
}

const escape = () =>
  fireEvent(
    screen.getByRole("dialog", { name: "New location" }),
    new Event("cancel", { cancelable: true }),
  );

describe("a dialog's edit guard", () => {
  it.each([
    { case: "untouched", type: false, edits: undefined, asks: false },
    { case: "typed into", type: true, edits: undefined, asks: true },
    {
      case: "typed into, its fields only choosing what it shows",
      type: true,
      edits: false,
      asks: false,
    },
  ])("$case: asks on Escape $asks", ({ type, edits, asks }) => {
    const onClose = vi.fn();
    render(<Editor onClose={onClose} edits={edits} />);
    if (type) fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Saddar" } });
    escape();
    expect(useShell.getState().navigationGuardOpen).toBe(asks);
    expect(onClose).toHaveBeenCalledTimes(asks ? 0 : 1);
    if (!asks) return;
    // Cancel keeps the dialog; Leave closes it.
    act(() => useShell.getState().resolveNavigationGuard(false));
    expect(onClose).not.toHaveBeenCalled();
    escape();
    act(() => useShell.getState().resolveNavigationGuard(true));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("holds nothing unsaved once a change made from it was accepted", () => {
    const onClose = vi.fn();
    render(<Editor onClose={onClose} />);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Saddar" } });
    expect(useShell.getState().dirtyGuardIds).toHaveLength(1);
    fireEvent.pointerDown(screen.getByRole("button", { name: "Save" }));
    act(() => noteSaved());
    expect(useShell.getState().dirtyGuardIds).toHaveLength(0);
    escape();
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

// An order being edited, and a dialog opened over it: a question, or one with a field of its own.
function OrderWithDialog({ own, leaves = false }: { own: boolean; leaves?: boolean }) {
  const [price, setPrice] = useState("120");
  const [open, setOpen] = useState(false);
  return (
    <Modal open title="Order">
      <TextRow id="price" label="Price" value={price} onChange={setPrice} />
      <button type="button" onClick={() => setOpen(true)}>
        Confirm order
      </button>
      <Modal open={open} title="Confirm the order?" leavesEdits={leaves}>
        {own && <TextRow id="note" label="Note" value="" onChange={() => undefined} />}
        <button type="button">Confirm</button>
      </Modal>
    </Modal>
  );
}

describe("a step accepted from a dialog opened over an editor", () => {
  it.each([
    { dialog: "a question", own: false, held: false },
    { dialog: "a dialog with a field of its own", own: true, held: true },
    { dialog: "a question whose step leaves what was typed", own: false, leaves: true, held: true },
  ])("$dialog: what the editor holds typed is held $held", ({ own, leaves, held }) => {
    render(<OrderWithDialog own={own} leaves={leaves} />);
    fireEvent.change(screen.getByLabelText("Price"), { target: { value: "130" } });
    fireEvent.click(screen.getByRole("button", { name: "Confirm order" }));
    const dialog = screen.getByRole("dialog", { name: "Confirm the order?" });
    fireEvent.pointerDown(within(dialog).getByRole("button", { name: "Confirm" }));
    act(() => noteSaved());
    expect(useShell.getState().dirtyGuardIds).toHaveLength(held ? 1 : 0);
  });
});

// A page with two lines saved each on its own inside a document's workspace, whose Post takes
// them all, and a question asked over the first line before its save.
function LinesPage({ second = true }: { second?: boolean }) {
  const ref = useRef<HTMLElement>(null);
  useEditGuard(ref, isPageEdit);
  const [asking, setAsking] = useState(false);
  const line = (name: string) => (
    <div data-ferrovane-editor>
      <TextRow id={name} label={`Count of ${name}`} value="" onChange={() => undefined} />
      <button type="button">Save {name}</button>
      {name === "Tile" && (
        <>
          <button type="button" onClick={() => setAsking(true)}>
            Save {name} below stock
          </button>
          <Modal open={asking} title="Save below stock?">
            <button type="button">Save anyway</button>
          </Modal>
        </>
      )}
    </div>
  );
  return (
    <main ref={ref}>
      <div data-ferrovane-editor>
        {line("Tile")}
        {second && line("Grout")}
        <button type="button">Post</button>
      </div>
      <form>
        <TextRow id="remark" label="Remark" value="" onChange={() => undefined} />
        <button type="button">Save remark</button>
      </form>
    </main>
  );
}

describe("a page holding several editors saved apart", () => {
  const type = (label: string) =>
    fireEvent.change(screen.getByLabelText(label), { target: { value: "7" } });
  const saveBy = (name: string) => {
    fireEvent.pointerDown(screen.getByRole("button", { name }));
    act(() => noteSaved());
  };
  const dirty = () => useShell.getState().dirtyGuardIds.length > 0;

  const TILE = "Count of Tile";
  const GROUT = "Count of Grout";
  it.each([
    { case: "the other line typed", typed: [TILE, GROUT], save: "Save Tile", rest: "Save Grout" },
    {
      case: "the page's other form typed",
      typed: [TILE, "Remark"],
      save: "Save Tile",
      rest: "Save remark",
    },
    { case: "only the line saved typed", typed: [TILE], save: "Save Tile", rest: null },
    { case: "the document's step over its lines", typed: [TILE, GROUT], save: "Post", rest: null },
    {
      case: "the question over the line, the other line typed",
      typed: [TILE, GROUT],
      save: "Save anyway",
      rest: "Save Grout",
    },
    { case: "the question over the line alone", typed: [TILE], save: "Save anyway", rest: null },
  ])("$case: still asks until $rest", ({ typed, save, rest }) => {
    render(<LinesPage />);
    for (const label of typed) type(label);
    if (save === "Save anyway") {
      fireEvent.click(screen.getByRole("button", { name: "Save Tile below stock" }));
    }
    saveBy(save);
    expect(dirty()).toBe(rest !== null);
    if (rest === null) return;
    // What is left saved in its turn, nothing unsaved is held.
    saveBy(rest);
    expect(dirty()).toBe(false);
  });

  it("holds nothing for a line no longer drawn once another is saved", () => {
    const { rerender } = render(<LinesPage />);
    type(TILE);
    type(GROUT);
    rerender(<LinesPage second={false} />);
    saveBy("Save Tile");
    expect(dirty()).toBe(false);
  });
});

// A page with a form and a list beside it: a list's step, taken at once or after a question
// drawn beside the list, and the form's Review, whose question (drawn outside the form) posts it.
function FormBesideList() {
  const ref = useRef<HTMLElement>(null);
  useEditGuard(ref, isPageEdit);
  const [asking, setAsking] = useState<"review" | "delete" | null>(null);
  return (
    <main ref={ref}>
      <form>
        <TextRow id="capital" label="Capital" value="" onChange={() => undefined} />
        <button type="button" onClick={() => setAsking("review")}>
          Review
        </button>
      </form>
      <ul>
        <li>
          Bilal <button type="button">End Bilal</button>
        </li>
        <li>
          Sana{" "}
          <button type="button" onClick={() => setAsking("delete")}>
            Delete Sana
          </button>
        </li>
      </ul>
      <Modal open={asking !== null} title="Are you sure?">
        <button type="button">Go on</button>
      </Modal>
    </main>
  );
}

describe("a step accepted outside every editor of a page", () => {
  it.each([
    { case: "a list's step taken at once", press: "End Bilal", held: true },
    { case: "a list's step after its question", press: "Delete Sana", held: true },
    {
      case: "the form's own step after its question drawn outside it",
      press: "Review",
      held: false,
    },
  ])("$case: the form's typing is held $held", ({ press, held }) => {
    render(<FormBesideList />);
    fireEvent.change(screen.getByLabelText("Capital"), { target: { value: "250000" } });
    fireEvent.click(screen.getByRole("button", { name: press }));
    // The step's answer comes after the press that lets it go on: its own, or its question's.
    const question = screen.queryByRole("dialog", { name: "Are you sure?" });
    if (question) fireEvent.pointerDown(within(question).getByRole("button", { name: "Go on" }));
    act(() => noteSaved());
    expect(useShell.getState().dirtyGuardIds).toHaveLength(held ? 1 : 0);
  });
});

function Opener({ onSave, form }: { onSave: () => void; form?: boolean }) {
  const [open, setOpen] = useState(false);
  const fields = (
    <>
      <TextRow id="amount" label="Amount" value="5" onChange={() => undefined} />
      <button type="button" onClick={() => setOpen(false)}>
        Cancel
      </button>
    </>
  );
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Record payment
      </button>
      <Modal open={open} title="Record a payment" onClose={() => setOpen(false)}>
        {form ? (
          <form
            onSubmit={(e) => {
              e.preventDefault();
              onSave();
            }}
          >
            {fields}
          </form>
        ) : (
          <>
            {fields}
            <Button onClick={onSave}>Save payment</Button>
          </>
        )}
      </Modal>
    </>
  );
}

// A dialog closed by its own buttons, in the page's words: its Cancel, its close cross, and a
// note of its own closed by the note's Cancel, which takes what was typed into the note along.
function ClosedByItsButtons({ onClose }: { onClose: () => void }) {
  const [name, setName] = useState("");
  const [note, setNote] = useState<string | null>("");
  const { t } = useTranslation("common");
  return (
    <Modal open title="New location" onClose={onClose}>
      <TextRow id="name" label="Name" value={name} onChange={setName} />
      {note !== null && (
        <div data-ferrovane-editor="">
          <TextRow id="note" label="Note" value={note} onChange={setNote} />
          <Button variant="secondary" onClick={() => setNote(null)}>
            {t("actions.cancel")}
          </Button>
        </div>
      )}
      <button type="button" aria-label={t("actions.close")} onClick={onClose}>
        x
      </button>
      <Button variant="secondary" onClick={onClose}>
        {t("actions.cancel")}
      </Button>
    </Modal>
  );
}

describe("a dialog closed by its own Cancel or close cross", () => {
  afterEach(() => changeLanguage("en"));
  const question = () => useShell.getState().navigationGuardOpen;
  const answer = (leave: boolean) => act(() => useShell.getState().resolveNavigationGuard(leave));

  it.each([
    { language: "en", control: "Cancel", named: "Cancel" },
    { language: "en", control: "its close cross", named: "Close" },
    { language: "ur", control: "Cancel", named: ur.actions.cancel },
    { language: "ur", control: "its close cross", named: ur.actions.close },
  ] as const)(
    "$control ($language): at once untouched; typed into, asks, and Leave alone closes it",
    async ({ language, named }) => {
      await act(() => changeLanguage(language));
      const onClose = vi.fn();
      render(<ClosedByItsButtons onClose={onClose} />);
      const press = () => fireEvent.click(screen.getAllByRole("button", { name: named }).at(-1)!);
      press();
      expect(question()).toBe(false);
      expect(onClose).toHaveBeenCalledTimes(1);

      fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Saddar" } });
      press();
      expect(question()).toBe(true);
      answer(false);
      expect(onClose).toHaveBeenCalledTimes(1);
      expect(screen.getByLabelText<HTMLInputElement>("Name").value).toBe("Saddar");
      press();
      answer(true);
      expect(onClose).toHaveBeenCalledTimes(2);
    },
  );

  it.each([
    { typed: ["Note"], heldAfter: false },
    { typed: ["Note", "Name"], heldAfter: true },
  ])(
    "a part's own Cancel, typed into $typed: asks, and Leave takes the part's typing alone",
    ({ typed, heldAfter }) => {
      const onClose = vi.fn();
      render(<ClosedByItsButtons onClose={onClose} />);
      for (const label of typed)
        fireEvent.change(screen.getByLabelText(label), { target: { value: "7" } });
      fireEvent.click(screen.getAllByRole("button", { name: "Cancel" })[0]!);
      expect(question()).toBe(true);
      answer(true);
      expect(screen.queryByLabelText("Note")).toBeNull();
      expect(onClose).not.toHaveBeenCalled();
      expect(useShell.getState().dirtyGuardIds).toHaveLength(heldAfter ? 1 : 0);
    },
  );
});

describe("closing the window or reloading", () => {
  afterEach(() => changeLanguage("en"));
  const closing = () => {
    const event = new Event("beforeunload", { cancelable: true }) as BeforeUnloadEvent;
    // The test window's events keep the old boolean returnValue; a window's is the text.
    Object.defineProperty(event, "returnValue", { writable: true, value: "" });
    window.dispatchEvent(event);
    return event;
  };

  it.each([
    { language: "en", words: "You have unsaved changes. Leave without saving?" },
    { language: "ur", words: ur.dialogs.unsavedText },
  ] as const)(
    "asks in the page's words ($language) once typed into, and not before",
    async ({ language, words }) => {
      await act(() => changeLanguage(language));
      render(<Editor onClose={() => undefined} />);
      expect(closing().defaultPrevented).toBe(false);
      fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Saddar" } });
      const event = closing();
      expect(event.defaultPrevented).toBe(true);
      expect(event.returnValue).toBe(words);
    },
  );
});

describe("a dialog and the keyboard", () => {
  it.each([{ form: false }, { form: true }])(
    "Enter in a field saves (with a form: $form), and closed it gives the focus back",
    ({ form }) => {
      const onSave = vi.fn();
      render(<Opener onSave={onSave} form={form} />);
      const opener = screen.getByRole("button", { name: "Record payment" });
      opener.focus();
      fireEvent.click(opener);
      const amount = screen.getByLabelText("Amount");
      amount.focus();
      fireEvent.keyDown(amount, { key: "Enter" });
      expect(onSave).toHaveBeenCalledTimes(1);
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.activeElement).toBe(opener);
    },
  );
});

describe("a field's error", () => {
  it("describes the field while it stands", () => {
    const { rerender } = render(
      <TextRow id="code" label="Code" value="" onChange={() => undefined} error="Code is taken" />,
    );
    const field = screen.getByLabelText("Code");
    expect(field.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(field.getAttribute("aria-describedby")!)?.textContent).toBe(
      "Code is taken",
    );
    rerender(<TextRow id="code" label="Code" value="" onChange={() => undefined} />);
    expect(screen.getByLabelText("Code").getAttribute("aria-describedby")).toBeNull();
  });
});
