/**
 * Receipts and QR labels as ESC/POS bytes for thermal printers, sent unchanged with
 * `printing_print_raw`. Our own builder: every byte below is fixed by the receipt format.
 *
 * Choices where the format's prose and its worked examples differ (the examples hold):
 * - A cut feeds six lines counting the close of a pending line: with something recorded for the
 *   line being built, that line's end is the first of the six (the QR label example shows five
 *   bare line ends after the caption's style reset).
 * - Bytes written in hex are sent as written (24-dot line spacing is 1B 33 24).
 * - A label-value row's left cell is the label alone (width 0, left).
 * - A word longer than the line is cut into line-long pieces, each its own line; the next word
 *   starts a new line.
 * - Text goes out in code page 437 only; a character it lacks prints as "?" (Urdu included).
 */

export type Align = "left" | "center" | "right";

export type ReceiptNode =
  | { kind: "text"; value: string; align: Align; bold: boolean }
  | { kind: "columns"; cells: ColumnCell[]; bold: boolean }
  | { kind: "divider"; char: string }
  | { kind: "blank" }
  | { kind: "cut" };

export interface ColumnCell {
  text: string;
  /** Characters; 0 takes the rest of the line. */
  width: number;
  align?: Align;
}

export interface ReceiptLine {
  text: string;
  bold: boolean;
  cut: boolean;
}

export interface QrLabel {
  value: string;
  heading: string;
  caption?: string;
}

/** Characters per line of the two paper widths. */
export const PAPER_58MM = 32;
export const PAPER_80MM = 56;

export const text = (value: string, align: Align = "left", bold = false): ReceiptNode => ({
  kind: "text",
  value,
  align,
  bold,
});
export const columns = (cells: ColumnCell[], bold = false): ReceiptNode => ({
  kind: "columns",
  cells,
  bold,
});
export const divider = (char = "-"): ReceiptNode => ({ kind: "divider", char });
export const blank = (): ReceiptNode => ({ kind: "blank" });
export const cut = (): ReceiptNode => ({ kind: "cut" });
/** A label on the left and its value right-aligned in a cell of at least 10 characters. */
export const labelValue = (label: string, value: string): ReceiptNode =>
  columns([
    { text: label, width: 0, align: "left" },
    { text: value, width: Math.max(value.length + 1, 10), align: "right" },
  ]);

// ---------------------------------------------------------------------------------------------
// Layout

export function pad(value: string, width: number, align: Align = "left"): string {
  if (width <= 0) return value;
  if (value.length >= width) return value.slice(0, width);
  const missing = width - value.length;
  if (align === "right") return " ".repeat(missing) + value;
  if (align === "center") {
    const left = Math.floor(missing / 2);
    return " ".repeat(left) + value + " ".repeat(missing - left);
  }
  return value + " ".repeat(missing);
}

export function wrapWords(value: string, width: number): string[] {
  if (value.length <= width) return [value];
  const lines: string[] = [];
  let line = "";
  for (const word of value.split(/\s+/).filter((w) => w.length > 0)) {
    if (word.length > width) {
      if (line) lines.push(line);
      line = "";
      for (let i = 0; i < word.length; i += width) lines.push(word.slice(i, i + width));
      continue;
    }
    if (!line) line = word;
    else if (line.length + 1 + word.length <= width) line += ` ${word}`;
    else {
      lines.push(line);
      line = word;
    }
  }
  if (line || lines.length === 0) lines.push(line);
  return lines;
}

export function layoutReceipt(nodes: ReceiptNode[], width: number): ReceiptLine[] {
  const out: ReceiptLine[] = [];
  for (const node of nodes) {
    switch (node.kind) {
      case "text":
        for (const line of wrapWords(node.value, width))
          out.push({ text: pad(line, width, node.align), bold: node.bold, cut: false });
        break;
      case "columns": {
        const fixed = node.cells.reduce((sum, c) => sum + (c.width > 0 ? c.width : 0), 0);
        const rest = node.cells.some((c) => c.width === 0) ? Math.max(0, width - fixed) : 0;
        const joined = node.cells
          .map((c) => pad(c.text, c.width === 0 ? rest : c.width, c.align ?? "left"))
          .join("");
        out.push({ text: joined.slice(0, width), bold: node.bold, cut: false });
        break;
      }
      case "divider":
        out.push({ text: node.char.repeat(width), bold: false, cut: false });
        break;
      case "blank":
        out.push({ text: "", bold: false, cut: false });
        break;
      case "cut":
        out.push({ text: "", bold: false, cut: true });
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Code page 437

/** The characters of code page 437 from 0x80 to 0xFF, in order. */
export const CP437_HIGH =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»" +
  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀" +
  "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

let cp437: Map<number, number> | undefined;

/** The code page 437 byte of one UTF-16 code unit, or 3F ("?") where it has none. */
export function cp437Byte(unit: number): number {
  if (unit < 0x80) return unit;
  if (!cp437) {
    cp437 = new Map();
    for (let i = 0; i < CP437_HIGH.length; i += 1) cp437.set(CP437_HIGH.charCodeAt(i), 0x80 + i);
  }
  return cp437.get(unit) ?? 0x3f;
}

// ---------------------------------------------------------------------------------------------
// The command builder

const ACCEPTED_LINE_LENGTHS = [32, 35, 42, 44, 48];
const LINE_END = [0x0a, 0x0d];
const FEEDS_BEFORE_CUT = 6;

type Item =
  | { kind: "bold"; on: boolean }
  | { kind: "size"; width: number; height: number }
  | { kind: "text"; value: string }
  | { kind: "raw"; bytes: number[] };

const sizeByte = (w: number, h: number) => (w - 1) * 16 + (h - 1);

export class EscPosBuilder {
  private readonly out: number[] = [];
  private items: Item[] = [];
  private bold = false;
  private width = 1;
  private height = 1;
  // The style as it was when the last line was closed.
  private closedBold = false;
  private closedWidth = 1;
  private closedHeight = 1;
  private codePageSent = false;
  private columnsPerLine: number;
  private used = 0;

  constructor(private readonly lineLength: number) {
    if (!ACCEPTED_LINE_LENGTHS.includes(lineLength))
      throw new Error(`unsupported line length ${lineLength}`);
    this.columnsPerLine = lineLength;
  }

  initialize(): this {
    this.out.push(0x1b, 0x40, 0x1c, 0x2e, 0x1b, 0x4d, 0x00);
    return this;
  }

  font(which: "A" | "B"): this {
    this.out.push(0x1b, 0x4d, which === "A" ? 0x00 : 0x01);
    this.columnsPerLine = which === "A" ? this.lineLength : (this.lineLength * 56) / 42;
    return this;
  }

  setBold(on: boolean): this {
    this.items.push({ kind: "bold", on });
    this.bold = on;
    return this;
  }

  size(width: number, height: number): this {
    if (width < 1 || width > 8 || height < 1 || height > 8)
      throw new Error(`unsupported character size ${width}x${height}`);
    this.items.push({ kind: "size", width, height });
    this.width = width;
    this.height = height;
    return this;
  }

  raw(bytes: number[]): this {
    this.items.push({ kind: "raw", bytes });
    return this;
  }

  /** Text on the current line; an empty text closes the line at once. */
  text(value: string): this {
    if (value.length === 0) {
      this.newline();
      return this;
    }
    this.wrapInto(value);
    return this;
  }

  line(value: string): this {
    return this.text(value).newline();
  }

  newline(): this {
    this.close();
    return this;
  }

  qrcode(data: string, moduleSize = 8): this {
    if (moduleSize < 1 || moduleSize > 8)
      throw new Error(`unsupported QR module size ${moduleSize}`);
    const bytes = Array.from(new TextEncoder().encode(data));
    const length = bytes.length + 3;
    this.ownLine([
      ...[0x1d, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00],
      ...[0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43, moduleSize],
      ...[0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x45, 0x31],
      ...[0x1d, 0x28, 0x6b, length & 0xff, (length >> 8) & 0xff, 0x31, 0x50, 0x30],
      ...bytes,
      ...[0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x51, 0x30],
    ]);
    return this;
  }

  /** A black-and-white picture (true = black), rows of equal length, in column mode. */
  image(pixels: boolean[][]): this {
    const heightDots = pixels.length;
    const widthDots = heightDots > 0 ? pixels[0].length : 0;
    if (widthDots % 8 !== 0 || heightDots % 8 !== 0)
      throw new Error("an image's width and height must be multiples of 8");
    const bytes = [0x1b, 0x33, 0x24];
    for (let top = 0; top < heightDots; top += 24) {
      bytes.push(0x1b, 0x2a, 0x21, widthDots & 0xff, (widthDots >> 8) & 0xff);
      for (let x = 0; x < widthDots; x += 1) {
        for (let part = 0; part < 3; part += 1) {
          let b = 0;
          for (let bit = 0; bit < 8; bit += 1) {
            const y = top + part * 8 + bit;
            if (y < heightDots && pixels[y][x]) b |= 0x80 >> bit;
          }
          bytes.push(b);
        }
      }
      bytes.push(0x0a);
    }
    bytes.push(0x1b, 0x32);
    this.ownLine(bytes);
    return this;
  }

  /** Six line feeds (the first closing a pending line), then a full cut. */
  cut(): this {
    for (let i = 0; i < FEEDS_BEFORE_CUT; i += 1) this.newline();
    this.items.push({ kind: "raw", bytes: [0x1d, 0x56, 0x00] });
    this.close();
    return this;
  }

  encode(): Uint8Array {
    if (this.items.length > 0) this.close();
    return Uint8Array.from(this.out);
  }

  private reapplyPending(): boolean {
    return this.closedBold || this.closedWidth !== 1 || this.closedHeight !== 1;
  }

  private ownLine(bytes: number[]): void {
    if (this.items.length > 0 || this.reapplyPending()) this.close();
    this.items.push({ kind: "raw", bytes });
    this.close();
  }

  // Tokens: words (a part ending in a hyphen is a token of its own) and runs of white space.
  private wrapInto(value: string): void {
    const tokens = value.match(/\s+|[^\s-]*-|[^\s-]+/g) ?? [];
    const charWidth = this.width;
    for (const token of tokens) {
      const isSpace = /^\s+$/.test(token);
      if (isSpace && this.used === 0) continue;
      const cost = token.length * charWidth;
      const free = this.columnsPerLine - this.used;
      if (cost <= free) {
        this.pushText(token, cost);
        continue;
      }
      if (isSpace) {
        this.wrapLine();
        continue;
      }
      if (cost <= this.columnsPerLine) {
        this.wrapLine();
        this.pushText(token, cost);
        continue;
      }
      // Longer than a whole line: line-long pieces, the first filling the room left when more
      // than 8 character widths are free.
      let rest = token;
      if (free > 8 * charWidth) {
        const n = Math.floor(free / charWidth);
        this.pushText(rest.slice(0, n), n * charWidth);
        rest = rest.slice(n);
      }
      const perLine = Math.max(1, Math.floor(this.columnsPerLine / charWidth));
      while (rest.length > 0) {
        if (this.used > 0) this.wrapLine();
        const piece = rest.slice(0, perLine);
        this.pushText(piece, piece.length * charWidth);
        rest = rest.slice(perLine);
      }
    }
  }

  private pushText(value: string, cost: number): void {
    const last = this.items[this.items.length - 1];
    if (last && last.kind === "text") last.value += value;
    else this.items.push({ kind: "text", value });
    this.used += cost;
  }

  // A line the builder wraps loses its trailing spaces.
  private wrapLine(): void {
    const last = this.items[this.items.length - 1];
    if (last && last.kind === "text") last.value = last.value.replace(/\s+$/, "");
    this.close();
  }

  private close(): void {
    const line: Item[] = [];
    if (this.closedBold) line.push({ kind: "bold", on: true });
    if (this.closedWidth !== 1 || this.closedHeight !== 1)
      line.push({ kind: "size", width: this.closedWidth, height: this.closedHeight });
    line.push(...this.items);
    const bytes: number[] = [];
    const pendingSize: number[] = [];
    const flushSize = () => {
      if (pendingSize.length > 0) bytes.push(0x1d, 0x21, pendingSize[pendingSize.length - 1]);
      pendingSize.length = 0;
    };
    for (const item of line) {
      if (item.kind !== "size") flushSize();
      switch (item.kind) {
        case "bold":
          bytes.push(0x1b, 0x45, item.on ? 0x01 : 0x00);
          break;
        case "size":
          pendingSize.push(sizeByte(item.width, item.height));
          break;
        case "text":
          if (!this.codePageSent) {
            bytes.push(0x1b, 0x74, 0x00);
            this.codePageSent = true;
          }
          for (let i = 0; i < item.value.length; i += 1)
            bytes.push(cp437Byte(item.value.charCodeAt(i)));
          break;
        case "raw":
          bytes.push(...item.bytes);
          break;
      }
    }
    flushSize();
    if (this.bold) bytes.push(0x1b, 0x45, 0x00);
    if (this.width !== 1 || this.height !== 1) bytes.push(0x1d, 0x21, 0x00);
    bytes.push(...LINE_END);
    this.out.push(...bytes);
    this.items = [];
    this.used = 0;
    this.closedBold = this.bold;
    this.closedWidth = this.width;
    this.closedHeight = this.height;
  }
}

/** The builder set up for a paper: font B and 56 columns over 48 characters, else font A. */
export function receiptEncoder(width: number): EscPosBuilder {
  const builder = new EscPosBuilder(width > 48 ? 42 : width);
  builder.initialize();
  builder.font(width > 48 ? "B" : "A");
  return builder;
}

export function withoutTrailingFeed(bytes: Uint8Array): Uint8Array {
  let end = bytes.length;
  while (end > 0 && (bytes[end - 1] === 0x0a || bytes[end - 1] === 0x0d)) end -= 1;
  return bytes.slice(0, end);
}

export function encodeEscPos(nodes: ReceiptNode[], width: number): Uint8Array {
  const builder = receiptEncoder(width);
  for (const line of layoutReceipt(nodes, width)) {
    if (line.cut) {
      builder.cut();
      continue;
    }
    if (line.bold) builder.setBold(true);
    const leading = line.text.length - line.text.trimStart().length;
    if (leading > 0) builder.raw(new Array(leading).fill(0x20));
    builder.line(line.text.slice(leading));
    if (line.bold) builder.setBold(false);
  }
  return withoutTrailingFeed(builder.encode());
}

// ---------------------------------------------------------------------------------------------
// QR labels

export type HeadingRenderer = (heading: string, widthDots: number) => boolean[][] | undefined;

const HEADING_FONT = 'bold {size}px ui-monospace, Menlo, Consolas, "Courier New", monospace';

/** The heading drawn on a canvas, black on white, thresholded; nothing without a canvas. */
export const canvasHeadingRenderer: HeadingRenderer = (heading, widthDots) => {
  if (typeof document === "undefined") return undefined;
  const canvas = document.createElement("canvas");
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas.getContext("2d");
  } catch {
    context = null;
  }
  if (!context) return undefined;
  context.font = HEADING_FONT.replace("{size}", "48");
  const measured = context.measureText(heading).width || 1;
  const size = Math.max(1, Math.floor(Math.min(48, (48 * widthDots) / measured)));
  const height = Math.ceil((size * 1.15) / 8) * 8;
  canvas.width = widthDots;
  canvas.height = height;
  context.fillStyle = "#ffffff";
  context.fillRect(0, 0, widthDots, height);
  context.fillStyle = "#000000";
  context.font = HEADING_FONT.replace("{size}", String(size));
  context.textAlign = "center";
  context.textBaseline = "middle";
  context.fillText(heading, widthDots / 2, height / 2);
  const data = context.getImageData(0, 0, widthDots, height).data;
  const rows: boolean[][] = [];
  for (let y = 0; y < height; y += 1) {
    const row: boolean[] = [];
    for (let x = 0; x < widthDots; x += 1) {
      const i = (y * widthDots + x) * 4;
      const alpha = data[i + 3] / 255;
      // Transparency flattened onto white.
      const flat = (c: number) => c * alpha + 255 * (1 - alpha);
      row.push(0.299 * flat(data[i]) + 0.587 * flat(data[i + 1]) + 0.114 * flat(data[i + 2]) < 128);
    }
    rows.push(row);
  }
  return rows;
};

const QR_STORE_AND_SIZE = [
  0x1d, 0x28, 0x6b, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00, 0x1d, 0x28, 0x6b, 0x03, 0x00, 0x31, 0x43,
];

export function encodeQrLabelsEscPos(
  labels: QrLabel[],
  width: number,
  renderHeading: HeadingRenderer = canvasHeadingRenderer,
): Uint8Array {
  const narrow = width <= 48;
  const headingRoom = narrow ? 32 : 42;
  const moduleSize = narrow ? 9 : 12;
  const imageWidth = narrow ? 352 : 480;
  const builder = receiptEncoder(width);
  builder.font("A");
  builder.raw([0x1b, 0x61, 0x01]);
  for (const label of labels) {
    const fits = label.heading.length * 2 <= headingRoom;
    const image = fits ? undefined : renderHeading(label.heading, imageWidth);
    if (image && image.length > 0) {
      builder.image(image);
    } else {
      builder
        .setBold(true)
        .size(fits ? 2 : 1, 2)
        .line(label.heading)
        .size(1, 1)
        .setBold(false);
    }
    builder.qrcode(label.value, 8);
    if (label.caption)
      builder.setBold(true).size(2, 2).line(label.caption).size(1, 1).setBold(false);
    builder.cut();
  }
  const bytes = builder.encode();
  // The builder takes module sizes up to 8: the paper's size is put in afterwards.
  for (let i = 0; i + QR_STORE_AND_SIZE.length < bytes.length; i += 1) {
    let match = true;
    for (let j = 0; j < QR_STORE_AND_SIZE.length && match; j += 1)
      match = bytes[i + j] === QR_STORE_AND_SIZE[j];
    if (match) bytes[i + QR_STORE_AND_SIZE.length] = moduleSize;
  }
  return withoutTrailingFeed(bytes);
}
