import { afterEach } from "vitest";
import { cleanup, configure } from "@testing-library/react";
import { initI18n } from "../i18n";

// Waits for the page to settle are generous: CTest runs this suite beside the C++ programs.
configure({ asyncUtilTimeout: 10_000 });

// Most files share their worker's page (the "shared" project runs without isolation), so what a
// test rendered is taken off the page after it, whether or not its file does so itself: a test
// left rendered would otherwise stay on the page of every later file of that worker and be found
// by their queries (an update prompt's buttons among another file's one button).
afterEach(cleanup);

await initI18n("en");
