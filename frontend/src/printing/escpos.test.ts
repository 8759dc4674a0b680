import { describe, expect, it } from "vitest";
import {
  blank,
  columns,
  cp437Byte,
  CP437_HIGH,
  cut,
  divider,
  EscPosBuilder,
  encodeEscPos,
  encodeQrLabelsEscPos,
  labelValue,
  layoutReceipt,
  PAPER_58MM,
  PAPER_80MM,
  text,
  wrapWords,
} from "./escpos";

const bytes = (...parts: (number | number[] | string)[]): number[] =>
  parts.flatMap((p) =>
    typeof p === "number" ? [p] : typeof p === "string" ? Array.from(p, (c) => c.charCodeAt(0)) : p,
  );
const times = (n: number, part: number[]) => Array.from({ length: n }, () => part).flat();
const spaces = (n: number) => new Array(n).fill(0x20);
const LE = [0x0a, 0x0d];

describe("receipt layout", () => {
  it("pads cells to their widths, the width-0 cell taking the rest", () => {
    const [line] = layoutReceipt(
      [
        columns([
          { text: "Code", width: 0 },
          { text: "Qty", width: 12, align: "right" },
          { text: "Total (Rs.)", width: 14, align: "right" },
        ]),
      ],
      32,
    );
    expect(line.text).toBe(`Code  ${" ".repeat(9)}Qty${" ".repeat(3)}Total (Rs.)`);
    expect(line.text).toHaveLength(32);
  });

  it("cuts a word longer than the line into pieces and starts the next word anew", () => {
    const lines = layoutReceipt([text("x".repeat(40))], 32).map((l) => l.text);
    expect(lines).toEqual(["x".repeat(32), "x".repeat(8).padEnd(32)]);
    expect(wrapWords(`ab ${"y".repeat(40)} cd`, 32)).toEqual([
      "ab",
      "y".repeat(32),
      "y".repeat(8),
      "cd",
    ]);
  });

  it.each([32, 56])("wraps at words within %i characters, every line exactly the width", (w) => {
    const words =
      "Harbor Tiles counter receipt with a long thank-you line for the customer to read";
    const lines = layoutReceipt([text(words, "center")], w);
    for (const l of lines) expect(l.text).toHaveLength(w);
    expect(lines.map((l) => l.text.trim()).join(" ")).toBe(words);
    for (const l of lines.slice(0, -1)) {
      const next = lines[lines.indexOf(l) + 1].text.trim().split(" ")[0];
      expect(l.text.trim().length + 1 + next.length).toBeGreaterThan(w);
    }
  });

  it("gives label-value rows a value cell of at least ten characters", () => {
    const long = layoutReceipt([labelValue("Total", "1234567890")], 32)[0].text;
    expect(long.endsWith(" 1234567890")).toBe(true);
    expect(long.slice(-11)).toBe(" 1234567890");
    const short = layoutReceipt([labelValue("Items", "3")], 32)[0].text;
    expect(short.slice(-10)).toBe(`${" ".repeat(9)}3`);
    expect(short).toHaveLength(32);
  });
});

describe("ESC/POS bytes", () => {
  it("encodes the test slip of the worked example byte for byte", () => {
    const slip = encodeEscPos(
      [
        text("Ferrovane test print", "center", true),
        divider(),
        text("POS-80", "center"),
        text("15 Dec 2026, 09:30:00", "center"),
        cut(),
      ],
      PAPER_58MM,
    );
    const expected = bytes(
      [0x1b, 0x40, 0x1c, 0x2e, 0x1b, 0x4d, 0x00, 0x1b, 0x4d, 0x00],
      [0x1b, 0x45, 0x01],
      spaces(6),
      [0x1b, 0x74, 0x00],
      "Ferrovane test print",
      spaces(6),
      [0x1b, 0x45, 0x00],
      LE,
      [0x1b, 0x45, 0x01, 0x1b, 0x45, 0x00],
      "-".repeat(32),
      LE,
      spaces(13),
      "POS-80",
      spaces(13),
      LE,
      spaces(5),
      "15 Dec 2026, 09:30:00",
      spaces(6),
      LE,
      times(6, LE),
      [0x1d, 0x56, 0x00],
    );
    expect(slip.length).toBe(176);
    expect(Array.from(slip)).toEqual(expected);
  });

  it.each([
    [PAPER_58MM, [0x1b, 0x4d, 0x00], 0x09],
    [PAPER_80MM, [0x1b, 0x4d, 0x01], 0x0c],
  ])("encodes the QR label of the worked example at %i characters", (width, font, module) => {
    const label = encodeQrLabelsEscPos(
      [{ value: "abc", heading: "SKU-1", caption: "Shelf A" }],
      width,
      () => {
        throw new Error("a heading that fits is text");
      },
    );
    const resetStyle = [0x1b, 0x45, 0x01, 0x1d, 0x21, 0x00, 0x1b, 0x45, 0x00, 0x0a, 0x0d];
    const expected = bytes(
      [0x1b, 0x40, 0x1c, 0x2e, 0x1b, 0x4d, 0x00],
      font,
      [0x1b, 0x4d, 0x00, 0x1b, 0x61, 0x01],
      [0x1b, 0x45, 0x01, 0x1d, 0x21, 0x11, 0x1b, 0x74, 0x00],
      "SKU-1",
      [0x1b, 0x45, 0x00, 0x1d, 0x21, 0x00, 0x0a, 0x0d],
      resetStyle,
      [0x1d, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00],
      [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, module],
      [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x31],
      [0x1d, 0x28, 0x6b, 0x06, 0x00, 0x31, 0x50, 0x30],
      "abc",
      [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30, 0x0a, 0x0d],
      [0x1b, 0x45, 0x01, 0x1d, 0x21, 0x11],
      "Shelf A",
      [0x1b, 0x45, 0x00, 0x1d, 0x21, 0x00, 0x0a, 0x0d],
      resetStyle,
      times(5, LE),
      [0x1d, 0x56, 0x00],
    );
    expect(Array.from(label)).toEqual(expected);
  });

  it("gives a blank two line ends and nothing after the last cut", () => {
    const out = Array.from(encodeEscPos([text("a"), blank(), text("b"), cut()], PAPER_58MM));
    const a = out.indexOf(0x61);
    expect(out.slice(a + 32, a + 32 + 4)).toEqual([...LE, ...LE]);
    expect(out.slice(-3)).toEqual([0x1d, 0x56, 0x00]);
  });

  it("re-applies bold at the start of every line after a bold one", () => {
    const out = Array.from(
      encodeEscPos([text("one", "left", true), text("two", "left", true)], PAPER_58MM),
    );
    const second = out.lastIndexOf(0x74 /* "t" of two */);
    expect(out.slice(second - 9, second)).toEqual([
      0x1b, 0x45, 0x01, 0x1b, 0x45, 0x00, 0x1b, 0x45, 0x01,
    ]);
  });

  it("maps text onto code page 437, '?' where it has no character", () => {
    expect(CP437_HIGH).toHaveLength(128);
    expect(cp437Byte("·".charCodeAt(0))).toBe(0xfa);
    expect(cp437Byte("—".charCodeAt(0))).toBe(0x3f);
    expect(cp437Byte("é".charCodeAt(0))).toBe(0x82);
    expect(cp437Byte("░".charCodeAt(0))).toBe(0xb0);
    expect(cp437Byte("\u00a0".charCodeAt(0))).toBe(0xff);
    expect(cp437Byte("ق".charCodeAt(0))).toBe(0x3f);
    for (let i = 0; i < 128; i += 1) expect(cp437Byte(CP437_HIGH.charCodeAt(i))).toBe(0x80 + i);
  });

  it("prints a heading too wide for double-width text as an image at 58 mm only", () => {
    const asked: number[] = [];
    const render = (_heading: string, w: number) => {
      asked.push(w);
      return Array.from({ length: 8 }, (_, y) =>
        Array.from({ length: w }, (_, x) => x === 0 && y === 0),
      );
    };
    const heading = "HEADING-17-CHARSS";
    expect(heading).toHaveLength(17);
    const narrow = Array.from(encodeQrLabelsEscPos([{ value: "v", heading }], PAPER_58MM, render));
    expect(asked).toEqual([352]);
    const start = narrow.indexOf(0x33) - 1;
    expect(narrow.slice(start, start + 8)).toEqual([
      0x1b,
      0x33,
      0x24,
      0x1b,
      0x2a,
      0x21,
      352 & 0xff,
      352 >> 8,
    ]);
    expect(narrow[start + 8]).toBe(0x80); // the top-left dot: the high bit of the first byte
    const wide = encodeQrLabelsEscPos([{ value: "v", heading }], PAPER_80MM, render);
    expect(asked).toEqual([352]);
    expect(Array.from(wide)).toEqual(expect.arrayContaining([0x1d, 0x21, 0x11]));
  });

  it("patches the module size of every label and cuts after each", () => {
    const out = Array.from(
      encodeQrLabelsEscPos(
        [
          { value: "a", heading: "A" },
          { value: "b", heading: "B" },
        ],
        PAPER_58MM,
      ),
    );
    const sizes = out.flatMap((b, i) =>
      b === 0x43 && out[i - 1] === 0x31 && out[i - 2] === 0x00 && out[i - 3] === 0x03
        ? [out[i + 1]]
        : [],
    );
    expect(sizes).toEqual([9, 9]);
    const cuts = out.filter((b, i) => b === 0x56 && out[i - 1] === 0x1d).length;
    expect(cuts).toBe(2);
  });

  it("refuses what the builder cannot do", () => {
    expect(() => new EscPosBuilder(40)).toThrow();
    expect(() => new EscPosBuilder(32).size(9, 1)).toThrow();
    expect(() => new EscPosBuilder(32).qrcode("x", 9)).toThrow();
    expect(() => new EscPosBuilder(32).image([[true, false]])).toThrow();
  });

  it("wraps a caption longer than the line at double width", () => {
    const b = new EscPosBuilder(32);
    b.size(2, 2).line("Shelf A row 12 bin 7").size(1, 1);
    const out = Array.from(b.encode());
    const text = String.fromCharCode(...out.filter((c) => c >= 0x20 && c < 0x7f));
    // 16 characters a line at double width; the first line loses its trailing space.
    expect(text).toContain("Shelf A row 12");
    expect(out.filter((c) => c === 0x0a).length).toBeGreaterThanOrEqual(2);
  });
});
