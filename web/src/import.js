import { askPassword, q } from "./api.js";
import { addFiles } from "./attach.js";
import { $, detailsOf, el } from "./dom.js";
import { plainError } from "./errors.js";
import { openFile } from "./open.js";
import { AUTH_HEADER, authHeaders } from "./password.js";
import { collapsedPages, expanded, findNotebook, keyOf, refreshTree, sidebar } from "./sidebar/tree.js";
import { view } from "./state.js";

/* =====================================================================
   OneNote import: upload the file raw, show what came over
   ===================================================================== */
const IMPORTABLE = /\.(one|onepkg|zip)$/i;
// Importing OneNote files and dropping files on the window.
const importing = {
  importFile: null,
  importTarget: "",
  dragDepth: 0,
};

export function openImport(file = null, intoNotebook = "") {
  const dlg = $("importDialog");
  $("importPick").hidden = false;
  $("importRun").hidden = true;
  $("importDone").hidden = true;
  importing.importTarget =
    intoNotebook || (view.cur || sidebar.pdfOpen ? (view.cur || sidebar.pdfOpen).nb : "");
  setImportFile(file);
  if (!dlg.open) dlg.showModal();
  $(file ? "importStart" : "importChoose").focus();
}
function setImportFile(file) {
  importing.importFile = file;
  $("importError").hidden = true;
  if (file && !IMPORTABLE.test(file.name)) {
    importing.importFile = null;
    $("importError").textContent =
      `“${file.name}” is not a OneNote file. Choose a .onepkg, .one or .zip file.`;
    $("importError").hidden = false;
  }
  $("importFileName").textContent = importing.importFile
    ? `${importing.importFile.name} (${formatSize(importing.importFile.size)})`
    : "Drop the file here, or";
  $("importChoose").textContent = importing.importFile ? "Choose another file…" : "Choose a file…";
  const single =
    !!importing.importFile &&
    /\.one$/i.test(importing.importFile.name) &&
    !!importing.importTarget &&
    !!findNotebook(importing.importTarget);
  $("importIntoRow").hidden = !single;
  $("importIntoText").textContent =
    `Add this section to the notebook “${importing.importTarget}” instead of making a new notebook`;
  $("importInto").checked = false;
  $("importStart").disabled = !importing.importFile;
}
function formatSize(n) {
  return n < 1024
    ? `${n} bytes`
    : n < 1048576
      ? `${(n / 1024).toFixed(0)} KB`
      : `${(n / 1048576).toFixed(1)} MB`;
}

function upload(url, file, onProgress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("POST", url);
    for (const [k, v] of Object.entries(authHeaders({ "Content-Type": "application/octet-stream" })))
      xhr.setRequestHeader(k, v);
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable) onProgress(e.loaded / e.total);
    };
    xhr.upload.onload = () => onProgress(1);
    xhr.onload = () => resolve(xhr);
    xhr.onerror = () => reject(new Error("the upload failed: the server could not be reached"));
    xhr.send(file);
  });
}

async function runImport() {
  if (!importing.importFile) return;
  const file = importing.importFile;
  const into = !$("importIntoRow").hidden && $("importInto").checked ? importing.importTarget : "";
  $("importPick").hidden = true;
  $("importRun").hidden = false;
  const bar = $("importBar");
  const progress = (f) => {
    bar.classList.toggle("indeterminate", f >= 1);
    bar.firstElementChild.style.width = Math.round(f * 100) + "%";
    bar.setAttribute("aria-valuenow", String(Math.round(f * 100)));
    $("importPhase").textContent =
      f >= 1
        ? `Reading “${file.name}” and writing your pages…`
        : `Uploading “${file.name}”… ${Math.round(f * 100)}%`;
  };
  progress(0);
  const url = "/api/import-onenote?" + q(into ? { name: file.name, notebook: into } : { name: file.name });
  let result;
  try {
    for (;;) {
      const xhr = await upload(url, file, progress);
      if (xhr.status === 401 && xhr.getResponseHeader(AUTH_HEADER) === "required") {
        await askPassword();
        progress(0);
        continue;
      }
      let body = null;
      try {
        body = JSON.parse(xhr.responseText);
      } catch {
        /* not JSON */
      }
      if (xhr.status !== 200)
        throw new Error(
          body && body.error
            ? body.error
            : xhr.status === 404
              ? "this server can't import OneNote files yet"
              : `${xhr.status} ${xhr.statusText}`,
        );
      result = body;
      break;
    }
  } catch (err) {
    $("importRun").hidden = true;
    $("importPick").hidden = false;
    const p = plainError(err);
    $("importError").replaceChildren(el("div", {}, `The import did not work. ${p.text}`));
    if (p.details) $("importError").append(detailsOf(p.details));
    $("importError").hidden = false;
    return;
  }
  showImportResult(result);
}

async function showImportResult(r) {
  $("importRun").hidden = true;
  $("importDone").hidden = false;
  const sections = Array.isArray(r.sections) ? r.sections : [];
  $("importSummary").textContent = r.added
    ? `Added ${sections.length} ${sections.length === 1 ? "section" : "sections"} to “${r.notebook}”.`
    : `Imported the notebook “${r.notebook}” with ${sections.length} ${sections.length === 1 ? "section" : "sections"}.`;
  $("stPages").textContent = r.pages || 0;
  $("stImages").textContent = r.images || 0;
  $("stStrokes").textContent = r.strokes || 0;
  $("stFiles").textContent = r.files || 0;
  const warnings = Array.isArray(r.warnings) ? r.warnings : [];
  $("importWarnBox").hidden = !warnings.length;
  $("importWarnings").replaceChildren(...warnings.map((w) => el("li", {}, w)));
  $("importClose").focus();
  expanded.add(keyOf(r.notebook));
  for (const s of sections) {
    for (const parent of s.parents || []) collapsedPages.delete(keyOf(r.notebook, s.name, parent));
  }
  await refreshTree();
  if (r.firstSection && r.firstFile) await openFile(r.notebook, r.firstSection, r.firstFile);
}

$("importBtn").addEventListener("click", () => openImport());
$("importChoose").addEventListener("click", () => $("importInput").click());
$("importInput").addEventListener("change", () => {
  const f = $("importInput").files[0];
  $("importInput").value = "";
  if (f) setImportFile(f);
});
$("importStart").addEventListener("click", runImport);
$("importCancel").addEventListener("click", () => $("importDialog").close());
$("importClose").addEventListener("click", () => $("importDialog").close());
$("importDialog").addEventListener("cancel", (e) => {
  if (!$("importRun").hidden) e.preventDefault();
});

/* ---------- dropping files anywhere on the window ---------- */
// OneNote files go to the import; pictures, PDFs and other files to the page (attach.js).
const hasFiles = (e) => e.dataTransfer && [...e.dataTransfer.types].includes("Files");
const onlyPictures = (e) =>
  [...e.dataTransfer.items].every((i) => i.kind === "file" && i.type.startsWith("image/"));
window.addEventListener("dragenter", (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  importing.dragDepth++;
  const dialogOpen = $("importDialog").open,
    onPage = !!view.cur && !view.cur.readOnly;
  $("importDrop").classList.toggle("over", dialogOpen);
  // Pictures are dropped where they go: the page stays in sight for them.
  $("dropOverlay").hidden = dialogOpen || (onlyPictures(e) && onPage);
  $("dropOverlay").firstElementChild.textContent = onPage
    ? "Drop files to add them: pictures and files on the page, a PDF to the section, a OneNote file to import it"
    : "Drop a OneNote notebook (.onepkg, .one or .zip) to import it";
});
window.addEventListener("dragover", (e) => {
  if (hasFiles(e)) {
    e.preventDefault();
    e.dataTransfer.dropEffect = "copy";
  }
});
window.addEventListener("dragleave", () => {
  if (--importing.dragDepth <= 0) {
    importing.dragDepth = 0;
    $("dropOverlay").hidden = true;
    $("importDrop").classList.remove("over");
  }
});
window.addEventListener("drop", (e) => {
  if (!hasFiles(e)) return;
  e.preventDefault();
  importing.dragDepth = 0;
  $("dropOverlay").hidden = true;
  $("importDrop").classList.remove("over");
  const files = [...e.dataTransfer.files];
  if (!files.length) return;
  if ($("importDialog").open) {
    if ($("importRun").hidden && $("importDone").hidden) setImportFile(files[0]);
    return;
  }
  let imported = false; // one import at a time: the dialog takes one file
  addFiles(files, { x: e.clientX, y: e.clientY }, (file) => {
    if (!IMPORTABLE.test(file.name)) return false;
    if (!imported) openImport(file);
    imported = true;
    return true;
  });
});
