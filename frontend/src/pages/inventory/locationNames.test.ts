// Every page names a location from one place: the locations list for a user
// who may list the branches, else the names the tenant settings carry for a
// user bound to a branch (StockDocumentParts). A page reading the list itself
// shows a blank where such a user's own branch belongs.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>("../../**/*.{ts,tsx}", {
  query: "?raw",
  import: "default",
  eager: true,
});

describe("location names", () => {
  it("are read through the one place that also serves a user who may not list the branches", () => {
    const readers = Object.entries(sources)
      .filter(
        ([path, text]) => !/\.test\.tsx?$/.test(path) && /locationStore\.useListQuery/.test(text),
      )
      .map(([path]) => path)
      .sort();
    // The locations page itself needs the right to be opened at all.
    expect(readers).toEqual(["./LocationsPage.tsx", "./StockDocumentParts.tsx"]);
  });
});
