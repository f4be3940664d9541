import { api } from "../api.js";
import { $, el } from "../dom.js";
import { showError } from "../errors.js";
import { baseName } from "../helpers.js";
import { rememberPage, showPageHead } from "../open.js";
import { serial } from "../serial.js";
import { rovingTree } from "./keyboard.js";
import { expanded, findNotebook, findSection, keyOf, refreshTree, sidebar, subpageMaps } from "./tree.js";
import { view } from "../state.js";

/* ---------- drag and drop: reorder pages and sections, move them elsewhere ---------- */
function clearDropMarks() {
  for (const r of document.querySelectorAll(".drop-target")) r.classList.remove("drop-target");
}
function dropAllowed(from, to) {
  if (!from || (from.kind === to.kind && from.nb === to.nb && from.sec === to.sec && from.file === to.file))
    return false;
  if (from.kind === "page") return to.kind === "page" || to.kind === "section";
  return from.kind === "section" && (to.kind === "section" || (to.kind === "notebook" && to.nb !== from.nb));
}
export function dragAndDrop(row, item) {
  if (item.kind !== "notebook") {
    row.draggable = true;
    row.addEventListener("dragstart", (e) => {
      sidebar.dragItem = item;
      e.dataTransfer.effectAllowed = "move";
      e.dataTransfer.setData("text/plain", item.file || item.sec);
    });
    row.addEventListener("dragend", () => {
      sidebar.dragItem = null;
      clearDropMarks();
    });
  }
  row.addEventListener("dragover", (e) => {
    if (!dropAllowed(sidebar.dragItem, item)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    if (!row.classList.contains("drop-target")) {
      clearDropMarks();
      row.classList.add("drop-target");
    }
  });
  row.addEventListener("dragleave", () => row.classList.remove("drop-target"));
  row.addEventListener("drop", (e) => {
    if (!dropAllowed(sidebar.dragItem, item)) return;
    e.preventDefault();
    const from = sidebar.dragItem;
    sidebar.dragItem = null;
    clearDropMarks();
    dropOn(from, item);
  });
}
// A page dropped on a page goes before it; on a section, to its end. Sections likewise.
async function dropOn(from, to) {
  try {
    await serial(async () => {
      if (from.kind === "page") {
        const names = findSection(to.nb, to.sec)
          .files.map((f) => f.name)
          .filter((n) => n !== from.file);
        names.splice(to.kind === "page" ? names.indexOf(to.file) : names.length, 0, from.file);
        if (to.nb === from.nb && to.sec === from.sec) {
          await api.reorder({ type: "file", notebook: to.nb, section: to.sec, order: names });
          return;
        }
        // The page takes its subpages along.
        const map = subpageMaps.get(keyOf(from.nb, from.sec)) || {},
          moving = new Set([from.file]);
        for (const name of moving) for (const c of map[name] || []) moving.add(c);
        await api.move({
          type: "file",
          notebook: from.nb,
          section: from.sec,
          file: from.file,
          toNotebook: to.nb,
          toSection: to.sec,
          order: names,
        });
        for (const o of [view.cur, sidebar.pdfOpen])
          if (o && o.nb === from.nb && o.sec === from.sec && (moving.has(o.file) || moving.has(o.pdf))) {
            o.nb = to.nb;
            o.sec = to.sec;
          }
      } else {
        const names = findNotebook(to.nb)
          .sections.map((x) => x.name)
          .filter((n) => n !== from.sec);
        names.splice(to.kind === "section" ? names.indexOf(to.sec) : names.length, 0, from.sec);
        if (to.nb === from.nb) {
          await api.reorder({ type: "section", notebook: to.nb, order: names });
          return;
        }
        await api.move({
          type: "section",
          notebook: from.nb,
          section: from.sec,
          toNotebook: to.nb,
          order: names,
        });
        for (const o of [view.cur, sidebar.pdfOpen])
          if (o && o.nb === from.nb && o.sec === from.sec) o.nb = to.nb;
      }
      expanded.add(keyOf(to.nb));
      if (to.sec) expanded.add(keyOf(to.nb, to.sec));
    });
  } catch (err) {
    showError(err);
  }
  rememberPage();
  showPageHead();
  await refreshTree();
}

// Keyboard reordering: Alt+↑ / Alt+↓ on a page moves it one place in its section.
export async function movePageBy(nb, sec, file, delta) {
  const section = findSection(nb, sec);
  if (!section) return;
  const names = section.files.map((f) => f.name),
    i = names.indexOf(file),
    j = i + delta;
  if (i < 0 || j < 0 || j >= names.length) return;
  [names[i], names[j]] = [names[j], names[i]];
  try {
    await serial(() => api.reorder({ type: "file", notebook: nb, section: sec, order: names }));
  } catch (err) {
    showError(err);
  }
  await refreshTree();
  const row = [...document.querySelectorAll("#tree .row.page")].find(
    (r) => r.dataset.key === keyOf(nb, sec, file),
  );
  if (row) rovingTree(row);
}
// "Move to…": the same move as dragging the page onto another section, chosen from a list.
export function movePageTo(nb, sec, file) {
  const dlg = $("moveDialog"),
    target = $("moveTarget");
  $("moveTitle").textContent = `Move “${baseName(file)}” to…`;
  target.replaceChildren(
    ...sidebar.tree.notebooks.flatMap((n) =>
      n.sections
        .filter((x) => !(n.name === nb && x.name === sec))
        .map((x) => el("option", { value: JSON.stringify([n.name, x.name]) }, `${n.name} › ${x.name}`)),
    ),
  );
  $("moveYes").disabled = !target.options.length;
  dlg.showModal();
  target.focus();
  const done = (go) => {
    dlg.close();
    $("moveYes").onclick = $("moveNo").onclick = dlg.oncancel = null;
    if (!go || !target.value) return;
    const [toNb, toSec] = JSON.parse(target.value);
    dropOn({ kind: "page", nb, sec, file }, { kind: "section", nb: toNb, sec: toSec });
  };
  $("moveYes").onclick = () => done(true);
  $("moveNo").onclick = () => done(false);
  dlg.oncancel = () => done(false);
}
