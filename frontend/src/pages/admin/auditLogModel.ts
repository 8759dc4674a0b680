// The audit log page's limits and its date filter.
import { todayText } from "../../lib/format";

/** The page shows at most this many of the latest entries. */
export const AUDIT_LOG_LIMIT = 500;
export const AUDIT_EXPORT_FILE = "audit-log.json";

export interface DateRange {
  from: string;
  to: string;
}

/** True when the entry's local calendar day lies within the range (empty ends are open). */
export function withinRange(occurredAt: string, range: DateRange): boolean {
  const when = new Date(occurredAt);
  if (Number.isNaN(when.getTime())) return range.from === "" && range.to === "";
  // The day as the log shows its times: on this computer's clock.
  const day = todayText(when, null);
  return (range.from === "" || day >= range.from) && (range.to === "" || day <= range.to);
}
