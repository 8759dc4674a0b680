import { describe, expect, it } from "vitest";
import { pageTitleKey } from "./documentTitle";
import { navLabelKeyOf } from "../shell/navigation";

describe("the window title of a path", () => {
  it("names a record's own page after the list it belongs to", () => {
    const customers = navLabelKeyOf("/customers");
    expect(customers).not.toBeNull();
    expect(pageTitleKey("/customers/0190a000-0000-7000-8000-000000000001", "")).toBe(
      `sidebar:nav.${customers}`,
    );
    expect(pageTitleKey("/customers", "")).toBe(`sidebar:nav.${customers}`);
  });

  it("keeps the titles of its own pages and says not found for an unknown path", () => {
    expect(pageTitleKey("/stock-takes/x", "")).toBe("common:documentTitle.stockTake");
    expect(pageTitleKey("/login", "")).toBe("common:documentTitle.signIn");
    expect(pageTitleKey("/no-such-page/x", "")).toBe("common:documentTitle.notFound");
  });
});
