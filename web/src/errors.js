import { toast } from "./dom.js";

// are the technical text). `saving`: the failure kept changes from being saved.
export function plainError(err, { saving = false } = {}) {
  const technical = err && err.message ? err.message : String(err);
  const status = err && err.status;
  let text;
  if (err instanceof TypeError || /failed to fetch|networkerror|could not be reached/i.test(technical)) {
    text = saving
      ? "Skeinfold is not running — your changes are kept and will be saved when it is back."
      : "Skeinfold is not running. Start it again, then try once more.";
  } else if (/^onenote: /i.test(technical)) text = "This OneNote file is damaged and could not be read.";
  else if (err && err.damagedPage)
    text = "This page file is damaged and could not be opened. It is left as it is.";
  else if (status === 404)
    text = "This page is no longer there. It may have been moved or deleted in another window.";
  else if (status === 413) text = "This is too large to store: a file can hold at most 200 MB.";
  else if (status >= 500)
    text = saving
      ? "The page could not be written to the disk. Your changes are kept; Skeinfold tries again."
      : "Skeinfold could not do this on the disk.";
  else text = technical.replace(/^./, (c) => c.toUpperCase()).replace(/([^.!?…])$/, "$1.");
  return { text, details: text.toLowerCase().startsWith(technical.toLowerCase()) ? "" : technical };
}

export function showError(err) {
  const p = plainError(err);
  toast(p.text, "error", p.details);
}
