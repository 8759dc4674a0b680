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
    // 16 characters a line at double width; the first line loses its trailing space.
    expect(printedLines(b.encode()).filter((l) => l.text !== "")).toEqual([
      { text: "Shelf A row 12", columns: 28 },
      { text: "bin 7", columns: 10 },
    ]);
  });

  // Each caption's printed lines and their columns (characters times the width in force),
  // worked out by hand from the wrapping rules: 16 characters a line at double width on 58 mm
  // (32 columns), 21 on 80 mm (font A, 42 columns).
  it.each([
    [
      PAPER_58MM,
      "Shelf A row 12 bin 7",
      [
        ["Shelf A row 12", 28],
        ["bin 7", 10],
      ],
    ],
    // Longer than a line: the first piece fills the line, the rest goes on the next.
    [
      PAPER_58MM,
      "ABCDEFGHIJKLMNOPQRSTU",
      [
        ["ABCDEFGHIJKLMNOP", 32],
        ["QRSTU", 10],
      ],
    ],
    // A hyphen ends a token: "Aisle-" 12, "12-" 6, "North-" 12 make 30; "Wing" needs 8 more.
    [
      PAPER_58MM,
      "Aisle-12-North-Wing",
      [
        ["Aisle-12-North-", 30],
        ["Wing", 8],
      ],
    ],
    [
      PAPER_80MM,
      "Shelf A row 12 bin 7 top",
      [
        ["Shelf A row 12 bin 7", 40],
        ["top", 6],
      ],
    ],
  ] as [number, string, [string, number][]][])(
    "measures a caption at double width on %i characters: %s",
    (width, caption, expected) => {
      const out = encodeQrLabelsEscPos([{ value: "v", heading: "SKU-1", caption }], width);
      const lines = printedLines(out).filter((l) => l.text !== "");
      const room = width > 48 ? 42 : width;
      for (const line of lines) expect(line.columns, line.text).toBeLessThanOrEqual(room);
      // The heading (double width too), then the caption's lines.
      expect(lines.map((l) => [l.text, l.columns])).toEqual([["SKU-1", 10], ...expected]);
    },
  );

  // pL pH = data length + 3, low byte first: 300 bytes of data give 303 = 01 2F. A value under
  // 253 bytes never reaches the high byte.
  it.each([
    ["300 ASCII bytes", "x".repeat(300), 0x2f, 0x01],
    ["253 bytes, the first length of 256", "y".repeat(253), 0x00, 0x01],
    ["150 two-byte characters (300 bytes)", "é".repeat(150), 0x2f, 0x01],
  ])("stores a QR code of %s with both length bytes", (_what, value, pL, pH) => {
    const data = Array.from(new TextEncoder().encode(value));
    const out = Array.from(new EscPosBuilder(32).qrcode(value).encode());
    expect(out).toEqual(
      bytes(
        [0x1d, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00],
        [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, 0x08],
        [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x31],
        [0x1d, 0x28, 0x6b, pL, pH, 0x31, 0x50, 0x30],
        data,
        [0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30],
        LE,
      ),
    );
    expect(pL + 256 * pH).toBe(data.length + 3);
  });
});

/**
 * The text lines a printer would print from these bytes, each with its columns: every character
 * counts the character width in force (GS ! n: width (n >> 4) + 1). The commands the builder
 * sends are stepped over; a QR code's data by its pL pH, an image's columns by nL nH.
 */
function printedLines(out: Uint8Array): { text: string; columns: number }[] {
  const lines: { text: string; columns: number }[] = [];
  let text = "";
  let columns = 0;
  let width = 1;
  for (let i = 0; i < out.length;) {
    const b = out[i];
    if (b === 0x1b) {
      const c = out[i + 1];
      if (c === 0x40 || c === 0x32) i += 2;
      else if (c === 0x2a) i += 5 + 3 * (out[i + 3] + 256 * out[i + 4]);
      else i += 3; // ESC M, ESC E, ESC t, ESC a, ESC 3: one argument
    } else if (b === 0x1c)
      i += 2; // FS .
    else if (b === 0x1d) {
      const c = out[i + 1];
      if (c === 0x21) width = (out[i + 2] >> 4) + 1;
      if (c === 0x28) i += 5 + out[i + 3] + 256 * out[i + 4];
      else i += 3; // GS !, GS V
    } else if (b === 0x0a) {
      lines.push({ text, columns });
      text = "";
      columns = 0;
      i += out[i + 1] === 0x0d ? 2 : 1;
    } else {
      text += String.fromCharCode(b);
      columns += width;
      i += 1;
    }
  }
  if (text !== "") lines.push({ text, columns });
  return lines;
}
