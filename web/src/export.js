import { q, request } from "./api.js";
import { el } from "./dom.js";
import { showError } from "./errors.js";
import { baseName } from "./helpers.js";

/* =====================================================================
   Export: the server makes the file (a notebook's folder as a zip, a page
   as HTML or Markdown), the window saves it as a download.
   ===================================================================== */
// The file name a response gives in its Content-Disposition, without any folders.
export function dispositionName(header) {
  const h = String(header || "");
  const star = /filename\*\s*=\s*(?:UTF-8)?''([^;]+)/i.exec(h),
    plain = /filename\s*=\s*(?:"([^"]*)"|([^;]+))/i.exec(h);
  let name = "";
  try {
    name = star ? decodeURIComponent(star[1].trim()) : "";
  } catch {
    name = "";
  }
  if (!name && plain) name = (plain[1] ?? plain[2]).trim();
  return name.split(/[\\/]/).pop().trim();
}
// Saves the body of response res as a download, named as it says or else `fallback`.
async function saveAnswer(res, fallback) {
  const name = dispositionName(res.headers.get("Content-Disposition")) || fallback;
  const url = URL.createObjectURL(await res.blob());
  const a = el("a", { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
async function exportFrom(params, fallback) {
  try {
    await saveAnswer(await request("/api/export?" + q(params)), fallback);
  } catch (err) {
    showError(err);
  }
}
export const exportNotebook = (nb) => exportFrom({ notebook: nb }, nb + ".zip");
// `format`: "html", or "md" (a zip when the page has pictures or files).
export const exportPage = (nb, sec, file, format) =>
  exportFrom({ notebook: nb, section: sec, file, format }, baseName(file) + "." + format);
