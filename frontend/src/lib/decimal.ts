// Exact decimal arithmetic on decimal texts.
//
// Amounts and quantities travel between the back end and the pages as texts
// ("-12.5000"). Pages compute with them only through these routines: a value
// is held as an integer count of 10^-scale units (scale 4 unless a routine
// takes another), in a BigInt, so nothing here ever goes through a binary
// floating-point number.

export const DEFAULT_SCALE = 4;

// Largest magnitude the back end's 96-bit decimal can hold.
const MAX_MAGNITUDE = 79228162514264337593543950335n;
const MAX_FRACTION_DIGITS = 28;
const MAX_SIGNIFICANT_DIGITS = 29;
const MAX_EXPONENT = 28;

const GROUPED = /^[+-]?\d{1,3}(,\d{3})+(\.\d+)?$/;
const NUMERIC = /^([+-])?(\d+)(?:\.(\d*))?(?:[eE]([+-]?\d{1,2}))?$/;

function pow10(n: number): bigint {
  return 10n ** BigInt(n);
}

/**
 * Brings a user- or server-supplied value into plain decimal form: grouping
 * commas of a well-formed grouped number removed, an exponent applied,
 * leading zeros dropped. Anything that is not a number, or that would not fit
 * the back end's decimal, comes back as the input text so a caller can show it
 * and the back end can refuse it with its own message.
 */
export function normalizeDecimal(value: unknown, fallback = "0"): string {
  if (typeof value !== "string" && typeof value !== "number") return fallback;
  const input = typeof value === "number" ? String(value) : value;
  let text = input.trim();
  if (text === "") return fallback;
  if (GROUPED.test(text)) text = text.replace(/,/g, "");

  const m = NUMERIC.exec(text);
  if (!m) return input;
  const negative = m[1] === "-";
  const exponent = m[4] ? Number(m[4]) : 0;
  if (Math.abs(exponent) > MAX_EXPONENT) return input;

  // Move the point by the exponent over the digit string.
  let digits = m[2] + (m[3] ?? "");
  let point = m[2].length + exponent;
  if (point < 0) {
    digits = "0".repeat(-point) + digits;
    point = 0;
  } else if (point > digits.length) {
    digits = digits + "0".repeat(point - digits.length);
  }
  let intPart = digits.slice(0, point).replace(/^0+/, "");
  const fracPart = digits.slice(point);
  if (intPart === "") intPart = "0";

  if (fracPart.length > MAX_FRACTION_DIGITS) return input;
  const significant =
    intPart !== "0" ? intPart.length + fracPart.length : fracPart.replace(/^0+/, "").length;
  if (significant > MAX_SIGNIFICANT_DIGITS) return input;
  if (BigInt(intPart) > MAX_MAGNITUDE) return input;

  const isZero = /^0*$/.test(intPart + fracPart);
  const sign = negative && !isZero ? "-" : "";
  return sign + intPart + (fracPart.length > 0 ? "." + fracPart : "");
}

/**
 * The text as a count of 10^-scale units. The fraction is cut, not rounded;
 * characters other than digits are ignored, so "1,250.5" reads as 1250.5.
 */
export function toScaled(text: string | number, scale = DEFAULT_SCALE): bigint {
  const s = String(text).trim();
  if (s === "") return 0n;
  const negative = s.startsWith("-");
  const dot = s.indexOf(".");
  const intDigits = (dot < 0 ? s : s.slice(0, dot)).replace(/\D/g, "");
  const fracDigits = (dot < 0 ? "" : s.slice(dot + 1)).replace(/\D/g, "");
  const frac = fracDigits.slice(0, scale).padEnd(scale, "0");
  const magnitude = BigInt(intDigits || "0") * pow10(scale) + BigInt(frac || "0");
  return negative ? -magnitude : magnitude;
}

function printScaled(value: bigint, places: number): string {
  const negative = value < 0n;
  const digits = (negative ? -value : value).toString().padStart(places + 1, "0");
  const intPart = digits.slice(0, digits.length - places);
  const fracPart = digits.slice(digits.length - places);
  return (negative ? "-" : "") + intPart + (places > 0 ? "." + fracPart : "");
}

/** A scale-4 value as text: sign, integer part and exactly four fraction digits. */
export function fromScaled(value: bigint): string {
  return printScaled(value, DEFAULT_SCALE);
}

/** Integer division rounding half away from zero. */
export function divRoundHalfAway(a: bigint, b: bigint): bigint {
  if (b === 0n) throw new Error("Division by zero");
  const negative = a < 0n !== b < 0n;
  const ma = a < 0n ? -a : a;
  const mb = b < 0n ? -b : b;
  let q = ma / mb;
  const r = ma % mb;
  if (2n * r >= mb) q += 1n;
  return negative ? -q : q;
}

export function decAdd(a: string, b: string): string {
  return fromScaled(toScaled(a) + toScaled(b));
}

export function decSub(a: string, b: string): string {
  return fromScaled(toScaled(a) - toScaled(b));
}

export function decMul(a: string, b: string, scale = DEFAULT_SCALE): string {
  const product = toScaled(a, scale) * toScaled(b, scale);
  return printScaled(divRoundHalfAway(product, pow10(scale)), scale);
}

/** (a × b) ÷ c at scale 4, rounded once at the end. */
export function decMulDiv(a: string, b: string, c: string): string {
  const product = toScaled(a) * toScaled(b);
  return fromScaled(divRoundHalfAway(product, toScaled(c)));
}

export function decDiv(a: string, b: string, scale = DEFAULT_SCALE): string {
  const numerator = toScaled(a, scale) * pow10(scale);
  return printScaled(divRoundHalfAway(numerator, toScaled(b, scale)), scale);
}

export function decCompare(a: string, b: string): -1 | 0 | 1 {
  const x = toScaled(a);
  const y = toScaled(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

/** Digits with an optional fraction; no sign, no grouping, no exponent. */
export function isPlainDecimal(text: string): boolean {
  return /^\d+(\.\d+)?$/.test(text);
}

export function decRound(text: string, places: number): string {
  const scaled = toScaled(text);
  if (places >= DEFAULT_SCALE) return fromScaled(scaled);
  const p = Math.max(0, Math.trunc(places));
  return printScaled(divRoundHalfAway(scaled, pow10(DEFAULT_SCALE - p)), p);
}

/** part ÷ whole as a percentage with `places` fraction digits; null for a zero whole. */
export function decPercent(part: string, whole: string, places = 1): string | null {
  const w = toScaled(whole);
  if (w === 0n) return null;
  const p = Math.max(0, Math.trunc(places));
  return printScaled(divRoundHalfAway(toScaled(part) * 100n * pow10(p), w), p);
}

/**
 * A stored amount as a person types it into a field: "1140.00000000" is
 * "1140", "275.5000" is "275.5". Exact: only zeros after the last digit that
 * counts go; text that is no number is kept for the field to show.
 */
export function editableDecimal(value: unknown): string {
  const text = normalizeDecimal(value, "");
  if (!/^-?\d+\.\d+$/.test(text)) return text;
  return text.replace(/0+$/, "").replace(/\.$/, "");
}
