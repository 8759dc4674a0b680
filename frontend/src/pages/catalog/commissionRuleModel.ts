// The editable form of a commission rule and the checks the dialog runs
// before it sends one. The checks are the back end's own, in its order, so a
// rule the dialog lets through is refused only for a name clash or a unit
// that has gone away.
import { decCompare } from "../../lib/decimal";
import type { CommissionRuleInput, CommissionRuleRecord } from "./commissionRulesApi";

/** One band as typed: `maxPrice` blank for an open upper end; `id` of the stored tier it edits. */
export interface TierDraft {
  key: string;
  id?: string;
  minPrice: string;
  maxPrice: string;
  amountPerUnit: string;
}

export interface RuleDraft {
  name: string;
  unitId: string;
  notes: string;
  tiers: TierDraft[];
}

/** A failure as a text key of the "catalog:commissionRules.errors" group, with the band it names (1-based). */
export interface RuleProblem {
  key: "name" | "unit" | "number" | "empty" | "minBelowMax" | "negativeAmount" | "overlap";
  tier?: number;
}

let nextKey = 0;
const newKey = () => `tier-${++nextKey}`;

export function newTier(minPrice = ""): TierDraft {
  return { key: newKey(), minPrice, maxPrice: "", amountPerUnit: "" };
}

export function newRuleDraft(unitId = ""): RuleDraft {
  return { name: "", unitId, notes: "", tiers: [newTier("0")] };
}

export function draftFromRule(rule: CommissionRuleRecord): RuleDraft {
  return {
    name: rule.name,
    unitId: rule.unitId,
    notes: rule.notes ?? "",
    tiers: rule.tiers.map((t) => ({
      key: newKey(),
      id: t.id,
      minPrice: t.minPrice,
      maxPrice: t.maxPrice ?? "",
      amountPerUnit: t.amountPerUnit,
    })),
  };
}

/** A new band that starts where the highest band ends (or is blank after an open band). */
export function appendTier(tiers: readonly TierDraft[]): TierDraft[] {
  const last = tiers[tiers.length - 1];
  return [...tiers, newTier(last ? last.maxPrice.trim() : "0")];
}

const NUMBER = /^-?\d+(\.\d+)?$/;

/** Unicode scalar values, as the back end counts a name. */
function characters(text: string): number {
  return [...text].length;
}

/** The first problem of the draft, or null. */
export function ruleProblem(draft: RuleDraft): RuleProblem | null {
  const name = characters(draft.name.trim());
  if (name < 1 || name > 128) return { key: "name" };
  if (draft.unitId === "") return { key: "unit" };
  for (const [i, t] of draft.tiers.entries()) {
    const max = t.maxPrice.trim();
    if (
      !NUMBER.test(t.minPrice.trim()) ||
      (max !== "" && !NUMBER.test(max)) ||
      !NUMBER.test(t.amountPerUnit.trim())
    ) {
      return { key: "number", tier: i + 1 };
    }
  }
  if (draft.tiers.length === 0) return { key: "empty" };
  // Ascending by lower end; equal lower ends keep their order (a stable sort).
  const ordered = draft.tiers
    .map((t, i) => ({ t, i }))
    .sort((a, b) => decCompare(a.t.minPrice.trim(), b.t.minPrice.trim()));
  let previous: TierDraft | null = null;
  for (const { t, i } of ordered) {
    const min = t.minPrice.trim();
    const max = t.maxPrice.trim();
    if (max !== "" && decCompare(min, max) >= 0) return { key: "minBelowMax", tier: i + 1 };
    if (t.amountPerUnit.trim().startsWith("-") && decCompare(t.amountPerUnit.trim(), "0") < 0) {
      return { key: "negativeAmount", tier: i + 1 };
    }
    if (
      previous &&
      (previous.maxPrice.trim() === "" || decCompare(previous.maxPrice.trim(), min) > 0)
    ) {
      return { key: "overlap", tier: i + 1 };
    }
    previous = t;
  }
  return null;
}

/** The request the back end reads; blank notes are sent as none. */
export function ruleInput(draft: RuleDraft): CommissionRuleInput {
  const notes = draft.notes.trim();
  return {
    name: draft.name.trim(),
    unitId: draft.unitId,
    notes: notes === "" ? null : draft.notes,
    tiers: draft.tiers.map((t) => ({
      id: t.id ?? null,
      minPrice: t.minPrice.trim(),
      maxPrice: t.maxPrice.trim() === "" ? null : t.maxPrice.trim(),
      amountPerUnit: t.amountPerUnit.trim(),
    })),
  };
}
