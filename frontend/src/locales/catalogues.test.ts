import { describe, expect, it } from "vitest";

const files = import.meta.glob<Record<string, unknown>>("./*/*.json", {
  eager: true,
  import: "default",
});

function flatten(obj: Record<string, unknown>, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(obj)) {
    if (v && typeof v === "object")
      for (const [kk, vv] of flatten(v as Record<string, unknown>, `${prefix}${k}.`))
        out.set(kk, vv);
    else out.set(prefix + k, String(v));
  }
  return out;
}

const namespaces = [...new Set(Object.keys(files).map((p) => p.split("/")[2]))];

describe("catalogues", () => {
  it.each(namespaces)("%s: both languages carry the same keys and placeholders", (file) => {
    const en = flatten(files[`./en/${file}`]);
    const ur = flatten(files[`./ur/${file}`]);
    expect([...ur.keys()].sort()).toEqual([...en.keys()].sort());
    const placeholders = (s: string) => (s.match(/\{\{\w+\}\}/g) ?? []).sort();
    for (const [key, text] of en)
      expect(placeholders(ur.get(key)!), key).toEqual(placeholders(text));
  });

  it("Urdu texts are written in Urdu script", () => {
    for (const [path, catalogue] of Object.entries(files)) {
      if (!path.startsWith("./ur/")) continue;
      const texts = [...flatten(catalogue).values()].filter((t) =>
        /[A-Za-z]{3}/.test(t.replace(/\{\{\w+\}\}/g, "")),
      );
      const latinOnly = texts.filter((t) => !/[\u0600-\u06FF]/.test(t));
      // Only brand names and codes may stay in Latin letters.
      expect(
        latinOnly.every((t) => /^(Ferrovane|DEV|[A-Z_]+)$/.test(t)),
        `${path}: ${latinOnly.join(" | ")}`,
      ).toBe(true);
    }
  });
});
