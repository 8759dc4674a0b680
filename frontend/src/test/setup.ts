import { initI18n } from "../i18n";

await initI18n("en");
