import { api } from "./api.js";
import { markDirty } from "./autosave.js";
import { $, toast } from "./dom.js";
import { showError } from "./errors.js";
import { round2 } from "./helpers.js";
import { toPage } from "./layout.js";
import { syncPageLinks } from "./links.js";
import { insertPicture } from "./pictures.js";
import { findSection, refreshTree, sidebar } from "./sidebar/tree.js";
import { view } from "./state.js";
import { viewport } from "./viewport.js";

/* =====================================================================
   Files added to the page, dropped or chosen with "Insert file…": a
   picture goes on the page, a PDF becomes a file of the section, and
   any other file is attached to the page (kept in the page file under
   "attachments": name, type, Base64 data and where it stands on the
   first sheet, as the OneNote import keeps them).
   ===================================================================== */
export const isPdfFile = (f) => f.type === "application/pdf" || /\.pdf$/i.test(f.name);
const editable = () => !!view.cur && !view.cur.readOnly;

function base64Of(blob) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result).slice(String(r.result).indexOf(",") + 1));
    r.onerror = () => reject(r.error);
    r.readAsDataURL(blob);
  });
}
// A name for the PDF that no file of the section has: "name.pdf", "name (2).pdf", ...
function freePdfName(nb, sec, name) {
  const s = findSection(nb, sec),
    taken = new Set((s ? s.files : []).map((f) => f.name.toLowerCase()));
  const stem = name.replace(/\.pdf$/i, "") || "Document";
  for (let n = 1; ; n++) {
    const candidate = `${stem}${n > 1 ? ` (${n})` : ""}.pdf`;
    if (!taken.has(candidate.toLowerCase())) return candidate;
  }
}
async function addPdf(file) {
  const where = view.cur || sidebar.pdfOpen;
  if (!where) {
    toast("Open a page of a section to add a PDF to it.", "error");
    return;
  }
  const name = freePdfName(where.nb, where.sec, file.name);
  await api.save(where.nb, where.sec, name, file);
  await refreshTree();
  toast(`Added “${name}” to the section “${where.sec}”.`);
}
// Attaches the file to the page at client point (x, y), or near the top left of the view.
async function attachFile(file, x, y) {
  const data = await base64Of(file);
  if (!editable()) return;
  const r = viewport.getBoundingClientRect();
  const p = x === undefined ? toPage(r.left + 60, r.top + 60, 0) : toPage(x, y, 0);
  const doc = view.cur.doc;
  if (!Array.isArray(doc.attachments)) doc.attachments = [];
  doc.attachments.push({
    data,
    name: file.name || "attachment",
    type: file.type || "application/octet-stream",
    x: round2(Math.max(0, p.x)),
    y: round2(Math.max(0, p.y)),
  });
  markDirty();
  syncPageLinks(true);
}
// Adds each file where it belongs; `at` is the client point dropped on, if any. The files
// that go elsewhere (OneNote files) are left to `other`.
export async function addFiles(files, at = null, other = null) {
  let dy = 0;
  for (const file of files) {
    const x = at ? at.x : undefined,
      y = at ? at.y + dy : undefined;
    try {
      if (other && other(file)) continue;
      if (isPdfFile(file)) await addPdf(file);
      else if (!editable()) toast("Open a page to put files on it.", "error");
      else if (file.type.startsWith("image/")) await insertPicture(file, x, y);
      else await attachFile(file, x, y);
    } catch (err) {
      showError(err);
    }
    dy += 40; // several files dropped at once stand one under another
  }
}

$("fileBtn").addEventListener("click", () => {
  if (editable() || sidebar.pdfOpen) $("fileInput").click();
});
$("fileInput").addEventListener("change", () => {
  const files = [...$("fileInput").files];
  $("fileInput").value = "";
  addFiles(files);
});
