// Saving text the page built as a file through the web view's download.

/** Offers `text` as a downloaded file named `fileName`. */
export function downloadTextFile(
  fileName: string,
  text: string,
  mimeType = "application/json",
): void {
  const url = URL.createObjectURL(new Blob([text], { type: mimeType }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    // The click has handed the blob to the download; the URL is no longer needed.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}
