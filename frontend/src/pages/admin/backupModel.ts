// Rules of the backup and restore section: the passphrase length (counted in
// characters, as the back end counts them), the open-file dialog's filter,
// the texts of failures, and how a restore that restarts the application is
// recognised from the page's side.
import { errorText, isCommandError } from "../../ipc/errors";

export const MIN_PASSPHRASE_LENGTH = 8;
export const BACKUP_EXTENSIONS = ["sqlite", "db", "sqlite3"];

/** Characters as the back end counts them (Unicode scalar values, not UTF-16 units). */
export function passphraseLength(passphrase: string): number {
  return [...passphrase].length;
}

export function passphraseIsLongEnough(passphrase: string): boolean {
  return passphraseLength(passphrase) >= MIN_PASSPHRASE_LENGTH;
}

/**
 * The text of a backup or restore failure. A refused restore explains itself
 * (wrong passphrase, not a backup, damaged, newer version), so its own text is
 * shown; everything else goes through the common decoding.
 */
export function backupErrorText(error: unknown, fallback: string): string {
  if (isCommandError(error) && error.code === "RESTORE_INVALID" && error.message.trim() !== "")
    return error.message;
  return errorText(error, fallback);
}

/**
 * A restore that got as far as swapping the database never answers: the
 * application restarts, and the page only sees its connection to the back end
 * go away.
 */
export function isConnectionLost(error: unknown): boolean {
  if (typeof error === "string") return error === "The desktop bridge closed the connection";
  return (
    isCommandError(error) && error.code === "TRANSIENT" && /connection lost/i.test(error.message)
  );
}

/** Resolves once the page's own address answers again (the restarted back end), or after `limitMs`. */
export async function waitForBackEnd(
  limitMs = 60_000,
  probe: () => Promise<boolean> = async () => {
    try {
      const response = await fetch("/", { cache: "no-store" });
      return response.ok;
    } catch {
      return false;
    }
  },
): Promise<boolean> {
  const until = Date.now() + limitMs;
  // Give the old process time to go away before the first probe.
  await new Promise((r) => setTimeout(r, 1000));
  while (Date.now() < until) {
    if (await probe()) return true;
    await new Promise((r) => setTimeout(r, 500));
  }
  return false;
}

/** Loads the page again from the restarted back end. */
export function reloadPage(): void {
  window.location.reload();
}
