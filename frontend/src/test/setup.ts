import { configure } from "@testing-library/react";
import { initI18n } from "../i18n";

// Waits for the page to settle are generous: CTest runs this suite beside the C++ programs.
configure({ asyncUtilTimeout: 10_000 });

await initI18n("en");
