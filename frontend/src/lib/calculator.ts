// The calculator's expression evaluator: exact decimal arithmetic (four
// fraction digits, half away from zero) over + - × ÷ % and parentheses.
import { decAdd, decDiv, decMul, decSub } from "./decimal";

const ALLOWED = /[^0-9.+\-×÷%()]/g;

/** What typing leaves in the field: "*" and "/" become "×" and "÷", anything else unknown is dropped. */
export function normalizeExpressionInput(text: string): string {
  return text.replace(/\*/g, "×").replace(/\//g, "÷").replace(ALLOWED, "");
}

type Token = { kind: "num"; value: string } | { kind: "op"; value: string };

function tokenize(text: string): Token[] | null {
  const tokens: Token[] = [];
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (/[0-9.]/.test(c)) {
      let j = i;
      while (j < text.length && /[0-9.]/.test(text[j])) j++;
      const raw = text.slice(i, j);
      if (!/^(\d+\.?\d*|\.\d+)$/.test(raw)) return null;
      tokens.push({
        kind: "num",
        value: raw.startsWith(".") ? `0${raw}` : raw.endsWith(".") ? raw.slice(0, -1) : raw,
      });
      i = j;
    } else if ("+-×÷*/%()".includes(c)) {
      tokens.push({ kind: "op", value: c === "*" ? "×" : c === "/" ? "÷" : c });
      i++;
    } else {
      return null;
    }
  }
  return tokens;
}

class Parser {
  private pos = 0;
  constructor(private readonly tokens: Token[]) {}

  private peek(): Token | undefined {
    return this.tokens[this.pos];
  }
  private isOp(value: string): boolean {
    const t = this.peek();
    return t?.kind === "op" && t.value === value;
  }

  parse(): string {
    const value = this.expr();
    if (this.pos !== this.tokens.length) throw new Error("trailing input");
    return value;
  }

  private expr(): string {
    let left = this.term(null);
    while (this.isOp("+") || this.isOp("-")) {
      const op = this.tokens[this.pos++].value;
      const right = this.term(left); // a percentage right after + or - is taken of the left operand
      left = op === "+" ? decAdd(left, right) : decSub(left, right);
    }
    return left;
  }

  private term(percentBase: string | null): string {
    let left = this.factor(percentBase);
    while (this.isOp("×") || this.isOp("÷")) {
      const op = this.tokens[this.pos++].value;
      const right = this.factor(null);
      left = op === "×" ? decMul(left, right) : decDiv(left, right);
    }
    return left;
  }

  private factor(percentBase: string | null): string {
    let value: string;
    const t = this.peek();
    if (t?.kind === "op" && t.value === "-") {
      this.pos++;
      // Negates the number that follows, or multiplies a bracket by minus one:
      // a negated number keeps the left operand its percentage is taken of.
      const bracket = this.peek()?.kind === "op" && this.peek()?.value === "(";
      value = decMul("-1", this.factor(bracket ? null : percentBase));
    } else if (t?.kind === "op" && t.value === "(") {
      this.pos++;
      value = this.expr();
      if (!this.isOp(")")) throw new Error("unclosed bracket");
      this.pos++;
    } else if (t?.kind === "num") {
      this.pos++;
      value = t.value;
    } else {
      throw new Error("value expected");
    }
    while (this.isOp("%")) {
      this.pos++;
      value =
        percentBase !== null ? decDiv(decMul(percentBase, value), "100") : decDiv(value, "100");
      percentBase = null;
    }
    return value;
  }
}

/** Drops trailing zeros of the fraction (and a bare point). */
export function trimDecimal(text: string): string {
  return text.includes(".") ? text.replace(/0+$/, "").replace(/\.$/, "") : text;
}

/** The value of an expression as a decimal text with at most four fraction digits, or null when it has none. */
export function evaluateExpression(expression: string): string | null {
  let text = expression.replace(/[\s,]/g, "");
  while (text !== "" && /[+\-×÷*/(]$/.test(text)) text = text.slice(0, -1);
  if (text === "") return null;
  const opens = (text.match(/\(/g) ?? []).length;
  const closes = (text.match(/\)/g) ?? []).length;
  if (closes > opens) return null;
  text += ")".repeat(opens - closes);
  const tokens = tokenize(text);
  if (!tokens) return null;
  try {
    const value = trimDecimal(new Parser(tokens).parse());
    return value === "-0" ? "0" : value;
  } catch {
    return null; // malformed, or division by zero
  }
}
