import { describe, expect, it } from "vitest";
import {
  NO_PROGRESS,
  nextProgress,
  progressPercent,
  type DownloadProgress,
} from "./updateProgress";

const run = (events: unknown[]): DownloadProgress => events.reduce(nextProgress, NO_PROGRESS);

describe("update download progress", () => {
  it.each([
    ["nothing yet", [], 0],
    ["started with a total", [{ event: "Started", data: { contentLength: 400 } }], 0],
    [
      "a third received, rounded",
      [
        { event: "Started", data: { contentLength: 300 } },
        { event: "Progress", data: { chunkLength: 100 } },
      ],
      33,
    ],
    [
      "no total stays at 0 until finished",
      [
        { event: "Started", data: { contentLength: null } },
        { event: "Progress", data: { chunkLength: 100 } },
      ],
      0,
    ],
    [
      "finished is 100",
      [{ event: "Started", data: { contentLength: null } }, { event: "Finished" }],
      100,
    ],
    ["an unknown event changes nothing", [{ event: "Other" }, null], 0],
  ])("%s", (_what, events, percent) => {
    expect(progressPercent(run(events))).toBe(percent);
  });
});
