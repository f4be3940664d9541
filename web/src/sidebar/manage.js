import { api } from "../api.js";
import { $, toast } from "../dom.js";
import { showError } from "../errors.js";
import { PAGE_EXT, baseName, isPdf } from "../helpers.js";
import { notesNameOf } from "../pdf/notes.js";
import { closePage, openFile, rememberPage, showPageHead } from "../open.js";
import { newDoc, writePageFile } from "../pagefile.js";
import { serial } from "../serial.js";
import { focusRow } from "./keyboard.js";
import {
  collapsedPages,
  expanded,
  findNotebook,
  findSection,
  keyOf,
  refreshTree,
  renderTree,
  sidebar,
  subpageMaps,
} from "./tree.js";
import { view } from "../state.js";
import { forgetUnsaved } from "../unsaved.js";

/* =====================================================================
   Create, rename, delete
   ===================================================================== */
export function uniqueName(section, base, ext) {
  const taken = new Set((section ? section.files : []).map((f) => f.name.toLowerCase()));
  let name = base + ext;
  for (let n = 2; taken.has(name.toLowerCase()); n++) name = `${base} (${n})${ext}`;
  return name;
}

export async function createNotebook(name, retry) {
  try {
    if (findNotebook(name)) throw new Error(`"${name}" already exists`);
    await api.mkdir(name);
  } catch (err) {
    retry(err.message);
    return;
  }
  expanded.add(keyOf(name));
  sidebar.creating = { kind: "section", nb: name }; // a notebook's first need is a section
  await refreshTree();
}
export async function createSection(nb, name, retry) {
  try {
    if (findSection(nb, name)) throw new Error(`"${name}" already exists`);
    await api.mkdir(nb, name);
  } catch (err) {
    retry(err.message);
    return;
  }
  sidebar.creating = null;
  expanded.add(keyOf(nb, name));
  await refreshTree();
  await createPage(nb, name); // and a section's is a page
}
export async function createPage(nb, sec, parent = "") {
  const file = uniqueName(findSection(nb, sec), "Untitled Page", PAGE_EXT);
  try {
    await serial(async () => {
      await api.save(nb, sec, file, await writePageFile(newDoc()));
      if (parent) await api.subpage({ notebook: nb, section: sec, child: file, parent });
    });
  } catch (err) {
    showError(err);
    return;
  }
  expanded.add(keyOf(nb));
  expanded.add(keyOf(nb, sec));
  if (parent) collapsedPages.delete(keyOf(nb, sec, parent));
  await refreshTree();
  await openFile(nb, sec, file, { focusTitle: true });
}
export async function archiveNotebook(nb) {
  try {
    const r = await serial(async () => {
      const answer = await api.archive(nb);
      if (view.cur && view.cur.nb === nb) view.cur.dirty = false;
      if ((view.cur && view.cur.nb === nb) || (sidebar.pdfOpen && sidebar.pdfOpen.nb === nb)) closePage();
      await forgetUnsaved((o) => o.nb === nb);
      return answer;
    });
    toast(`“${nb}” archived. It waits under Archived notebooks until you restore it.`);
    if (r.archived !== nb) toast(`It is kept in the archive as “${r.archived}”.`);
  } catch (err) {
    showError(err);
  }
  await refreshTree();
}
export async function restoreNotebook(name) {
  try {
    const r = await api.archive(name, true);
    expanded.add(keyOf(r.notebook));
    toast(`“${r.notebook}” is back.`);
  } catch (err) {
    showError(err);
  }
  await refreshTree();
}
// A deleted notebook, section, page or PDF comes back where it was, or under a free name there.
// Answers where it went, or null.
export async function restoreDeleted(entry) {
  let r = null;
  try {
    r = await serial(() => api.restore(entry.id));
    expanded.add(keyOf(r.notebook));
    if (r.section) expanded.add(keyOf(r.notebook, r.section));
    toast(`“${r.file ? baseName(r.file) : r.section || r.notebook}” is back.`);
  } catch (err) {
    showError(err);
  }
  await refreshTree();
  return r;
}
export async function setParent(nb, sec, file, parent) {
  try {
    await api.subpage({ notebook: nb, section: sec, child: file, parent });
  } catch (err) {
    showError(err);
  }
  await refreshTree();
}

// Renames; a refused name is handed to `retry` (the name field stays open with it)
// or, without one, shown as a message. Answers whether the rename was done.
export async function finishRename(req, newName, retry = null) {
  const renaming = sidebar.renaming;
  sidebar.renaming = null;
  const old = req.type === "notebook" ? req.notebook : req.type === "section" ? req.section : req.file;
  if (!newName || newName === old) {
    renderTree();
    focusRow(renaming);
    return false;
  }
  const from =
    req.type === "notebook"
      ? keyOf(old)
      : req.type === "section"
        ? keyOf(req.notebook, old)
        : keyOf(req.notebook, req.section, old);
  const to =
    req.type === "notebook"
      ? keyOf(newName)
      : req.type === "section"
        ? keyOf(req.notebook, newName)
        : keyOf(req.notebook, req.section, newName);
  try {
    await serial(async () => {
      await api.rename({ ...req, newName });
      // Follow the rename in what is open, before the next save goes out.
      for (const o of [view.cur, sidebar.pdfOpen]) {
        if (!o || o.nb !== req.notebook) continue;
        if (req.type === "notebook") o.nb = newName;
        else if (o.sec === req.section) {
          if (req.type === "section") o.sec = newName;
          else if (o.file === req.file) o.file = newName;
          else if (o.pdf && o.pdf === req.file) {
            // A PDF's notes are renamed with it (by the store).
            o.pdf = newName;
            o.file = notesNameOf(newName);
          }
        }
      }
      const moveKey = (set, from, to) => {
        for (const k of [...set])
          if (k === from || k.startsWith(from + "\u0001")) {
            set.delete(k);
            set.add(to + k.slice(from.length));
          }
      };
      moveKey(expanded, from, to);
      moveKey(collapsedPages, from, to);
    });
  } catch (err) {
    if (retry) {
      sidebar.renaming = renaming;
      retry(err.message);
    } else showError(err);
    return false;
  }
  rememberPage();
  showPageHead();
  await refreshTree();
  focusRow(to);
  return true;
}

function confirmDialog(title, text, yes) {
  const dlg = $("confirmDialog");
  $("confirmTitle").textContent = title;
  $("confirmText").textContent = text;
  $("confirmYes").textContent = yes;
  dlg.showModal();
  $("confirmNo").focus();
  return new Promise((resolve) => {
    const done = (v) => {
      dlg.close();
      $("confirmYes").onclick = $("confirmNo").onclick = dlg.oncancel = null;
      resolve(v);
    };
    $("confirmYes").onclick = () => done(true);
    $("confirmNo").onclick = () => done(false);
    dlg.oncancel = () => done(false);
  });
}

// Undo of a deletion: what went comes back, and a page that was open opens again.
async function undoDelete(deleted, reopen) {
  const r = await restoreDeleted(deleted);
  if (r && r.file && reopen) await openFile(r.notebook, r.section, r.file);
}

export async function confirmDelete(req) {
  let ok;
  if (req.what === "notebook") {
    ok = await confirmDialog(
      `Delete the notebook “${req.notebook}”?`,
      "The notebook with all its sections and pages moves to the trash. You can bring it back from “Recently deleted” at the foot of the list.",
      "Move to trash",
    );
  } else if (req.what === "section") {
    const n = (findSection(req.notebook, req.section) || { files: [] }).files.length;
    ok = await confirmDialog(
      `Delete the section “${req.section}”?`,
      `The section with its ${n} ${n === 1 ? "page" : "pages"} moves to the trash. You can bring it back from “Recently deleted” at the foot of the list.`,
      "Move to trash",
    );
  } else {
    const hasKids = ((subpageMaps.get(keyOf(req.notebook, req.section)) || {})[req.file] || []).length > 0;
    ok = await confirmDialog(
      `Delete “${baseName(req.file)}”?`,
      `The ${isPdf(req.file) ? "file" : "page"} moves to the trash. You can bring it back from “Recently deleted” at the foot of the list.${hasKids ? " Its subpages stay and move up one level." : ""}`,
      "Move to trash",
    );
  }
  if (!ok) return;
  const hits = (o) =>
    o &&
    o.nb === req.notebook &&
    (req.what === "notebook" || (o.sec === req.section && (req.what === "section" || o.file === req.file)));
  let deleted, wasOpen;
  try {
    await serial(async () => {
      deleted = await api.remove(req);
      wasOpen = !req.what && (hits(view.cur) || hits(sidebar.pdfOpen));
      if (hits(view.cur)) {
        view.cur.dirty = false;
        closePage();
      }
      if (hits(sidebar.pdfOpen)) closePage();
      await forgetUnsaved(hits);
    });
  } catch (err) {
    showError(err);
    return;
  }
  toast(
    `“${req.what === "notebook" ? req.notebook : req.what === "section" ? req.section : baseName(req.file)}” moved to the trash`,
    "",
    "",
    deleted && deleted.id ? { label: "Undo", run: () => undoDelete(deleted, wasOpen) } : null,
  );
  await refreshTree();
}
