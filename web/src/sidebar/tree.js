import { api } from "../api.js";
import { $, el, icon } from "../dom.js";
import { showError } from "../errors.js";
import { exportNotebook, exportPage } from "../export.js";
import { baseName, isPage, isPdf } from "../helpers.js";
import { openImport } from "../import.js";
import { openFile, updateEmptyState } from "../open.js";
import { markPage } from "./conflicts.js";
import { dragAndDrop, movePageBy, movePageTo } from "./dragdrop.js";
import { groupSections } from "./groups.js";
import { rovingTree } from "./keyboard.js";
import {
  archiveNotebook,
  confirmDelete,
  createNotebook,
  createPage,
  createSection,
  finishRename,
  restoreDeleted,
  restoreNotebook,
  setParent,
} from "./manage.js";
import { openMenu, rowWithMenu } from "./menus.js";
import { nameInput } from "./names.js";
import { view } from "../state.js";

/* =====================================================================
   Sidebar: notebooks -> sections -> pages (with subpages)
   ===================================================================== */
const SECTION_COLORS = [
  "#7b5cf0",
  "#e0567a",
  "#2a9d8f",
  "#e9a23b",
  "#4a7fe0",
  "#9c5bd1",
  "#3fa34d",
  "#d9653b",
];
// A section keeps its colour whatever else is added, moved or removed: the colour
// follows from its name alone (FNV-1a over the name's UTF-16 code units).
function sectionColor(name) {
  let h = 0x811c9dc5;
  for (let i = 0; i < name.length; i++) h = Math.imul(h ^ name.charCodeAt(i), 0x01000193) >>> 0;
  return SECTION_COLORS[h % SECTION_COLORS.length];
}
// The notebook tree in the sidebar and what is being named, dragged or shown there.
export const sidebar = {
  tree: { notebooks: [] },
  held: false, // at start-up, the tree waits for the last page's first view
  creating: null, // { kind: "notebook" | "section", nb } while a name is typed
  renaming: null, // key of the row being renamed
  pdfOpen: null, // { nb, sec, file } while a PDF is shown
  archived: [], // names of archived notebooks
  archiveOpen: false,
  deleted: [], // the trash's entries: { id, kind, notebook, section, deleted }
  deletedOpen: false,
  dragItem: null, // { kind: "page" | "section", nb, sec, file } being dragged
  menuOpen: null,
};
export const expanded = new Set(); // notebook and section keys that are open
export const collapsedPages = new Set(); // pages whose subpages are folded
const collapsedGroups = new Set(); // section groups folded away (groups are open at first)
export const subpageMaps = new Map(); // section key -> { parent: [children] }

export const keyOf = (...parts) => parts.join("\u0001");
export const findNotebook = (nb) => sidebar.tree.notebooks.find((n) => n.name === nb);
export const findSection = (nb, sec) => {
  const n = findNotebook(nb);
  return n && n.sections.find((s) => s.name === sec);
};
const isOpen = (nb, sec, file) =>
  (view.cur && view.cur.nb === nb && view.cur.sec === sec && view.cur.file === file) ||
  (sidebar.pdfOpen &&
    sidebar.pdfOpen.nb === nb &&
    sidebar.pdfOpen.sec === sec &&
    sidebar.pdfOpen.file === file);

// Notebooks have no order of their own: by name, whatever the case (sections and pages
// keep the store's order, which the user arranges). Sorted as they come, so that an answer
// compares equal to the tree it gave.
const byName = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
export const fetchTree = (early = null) =>
  Promise.all([api.tree(early), api.archived(), api.trash()]).then((answers) => {
    const tree = answers[0];
    if (tree && Array.isArray(tree.notebooks))
      tree.notebooks.sort((a, b) => byName.compare(String(a && a.name), String(b && b.name)));
    return answers;
  });
// `fetched`: the tree's answers when already asked for (start-up asks early).
export async function refreshTree(fetched = fetchTree()) {
  try {
    [sidebar.tree, sidebar.archived, sidebar.deleted] = await fetched;
  } catch (err) {
    showError(err);
    return;
  }
  if (!sidebar.tree || !Array.isArray(sidebar.tree.notebooks)) sidebar.tree = { notebooks: [] };
  await Promise.all(
    [...expanded].filter((k) => k.includes("\u0001")).map((k) => loadSubpages(...k.split("\u0001"))),
  );
  renderTree();
  updateEmptyState();
}
export async function loadSubpages(nb, sec) {
  if (!findSection(nb, sec)) return;
  subpageMaps.set(keyOf(nb, sec), await api.subpages(nb, sec));
}

function twisty(open, label, onToggle, blank = false) {
  if (blank) return el("span", { class: "twisty blank", "aria-hidden": "true" }); // keeps rows aligned
  return el(
    "button",
    {
      type: "button",
      class: "twisty",
      "aria-expanded": String(open),
      "aria-label": label,
      onclick: onToggle,
    },
    icon("chev"),
  );
}
export function moreButton(label, items) {
  const b = el(
    "button",
    {
      type: "button",
      class: "icon-btn more",
      "aria-label": label,
      title: "More actions",
      "aria-haspopup": "menu",
      "aria-expanded": "false",
    },
    icon("more"),
  );
  b.addEventListener("click", (e) => {
    e.stopPropagation();
    openMenu(b, items());
  });
  return b;
}
const lowerNames = (list) => new Set(list.map((x) => x.name.toLowerCase()));

// One row of the tree: a tree item that takes the focus itself; its buttons are for
// the mouse. `key` finds the row again after the tree is drawn anew.
function treeRow(cls, key, level, name, { expanded = null, selected = null } = {}) {
  return el("div", {
    class: "row " + cls,
    role: "treeitem",
    "aria-level": String(level),
    "aria-label": name,
    tabindex: "-1",
    "data-key": key,
    "aria-expanded": expanded === null ? null : String(expanded),
    "aria-selected": selected === null ? null : String(selected),
  });
}
// A row's children: the group belongs to the row in the accessibility tree.
let treeGroups = 0;
function treeGroup(row, label) {
  const group = el("div", {
    class: "children",
    role: "group",
    "aria-label": label,
    id: "tree-group-" + ++treeGroups,
  });
  row.setAttribute("aria-owns", group.id);
  return group;
}
// An "Add …" entry inside a group: a tree item of its own that Enter activates.
function addItem(key, level, text, onclick) {
  return el(
    "button",
    {
      type: "button",
      class: "btn add",
      role: "treeitem",
      "aria-level": String(level),
      "aria-label": text,
      tabindex: "-1",
      "data-key": key,
      style: "margin:4px 0 6px 26px",
      onclick,
    },
    icon("plus"),
    text,
  );
}
// A closed list at the foot of the tree (archived notebooks, recently deleted): a head
// row that opens it and one row per entry with its "Restore" button.
function footList(key, title, open, toggle, entries) {
  const head = treeRow("archive-head", key, 1, title, { expanded: open });
  head.append(
    twisty(open, (open ? "Hide " : "Show ") + title.replace(/ \(\d+\)$/, "").toLowerCase(), toggle),
    el("button", { type: "button", class: "label", tabindex: "-1", onclick: toggle }, el("span", {}, title)),
  );
  if (!open) return [head];
  const group = treeGroup(head, title.replace(/ \(\d+\)$/, ""));
  for (const x of entries) {
    const row = treeRow("archived", key + "\u0001" + x.key, 2, x.name);
    group.append(row);
    row.append(
      twisty(false, "", null, true),
      el("span", { class: "label" }, icon(x.icon), el("span", {}, x.name)),
      el(
        "button",
        { type: "button", class: "btn small", "aria-label": x.restoreLabel, onclick: x.restore },
        "Restore",
      ),
    );
    if (x.note) row.title = x.note;
  }
  return [head, group];
}

export function renderTree() {
  if (sidebar.held) return;
  const nav = $("tree"),
    active = document.activeElement;
  const was = nav.contains(active) && active.tagName !== "INPUT" ? active.closest("[data-key]") : null;
  const tree = el("div", { role: "tree", "aria-label": "Notebooks" });
  nav.replaceChildren(el("div", { class: "tree-head", "aria-hidden": "true" }, "Notebooks"));
  if (!sidebar.tree.notebooks.length && !sidebar.creating)
    nav.append(el("div", { class: "tree-empty" }, "No notebooks yet."));
  nav.append(tree);
  sidebar.tree.notebooks.forEach((n) => tree.append(notebookNode(n)));
  if (sidebar.creating && sidebar.creating.kind === "notebook") {
    tree.append(
      el(
        "div",
        { class: "row notebook", role: "treeitem", "aria-level": "1", "aria-label": "New notebook" },
        twisty(false, "", null, true),
        nameInput(
          "",
          "Notebook name",
          (name, retry) => (name ? createNotebook(name, retry) : ((sidebar.creating = null), renderTree())),
          () => lowerNames(sidebar.tree.notebooks),
        ),
      ),
    );
  }
  if (sidebar.archived.length) {
    const toggle = () => {
      sidebar.archiveOpen = !sidebar.archiveOpen;
      renderTree();
    };
    tree.append(
      ...footList(
        "archive",
        `Archived notebooks (${sidebar.archived.length})`,
        sidebar.archiveOpen,
        toggle,
        sidebar.archived.map((name) => ({
          key: name,
          name,
          icon: "book",
          restoreLabel: "Restore notebook " + name,
          restore: () => restoreNotebook(name),
        })),
      ),
    );
  }
  if (sidebar.deleted.length) {
    const toggle = () => {
      sidebar.deletedOpen = !sidebar.deletedOpen;
      renderTree();
    };
    tree.append(
      ...footList(
        "deleted",
        `Recently deleted (${sidebar.deleted.length})`,
        sidebar.deletedOpen,
        toggle,
        sidebar.deleted.map((d) => {
          const file = d.kind === "page" || d.kind === "pdf";
          const name =
            d.kind === "notebook"
              ? d.notebook
              : `${d.notebook} › ${d.section}${file ? " › " + baseName(d.name) : ""}`;
          // The entry's own name first: a narrow sidebar cuts the end of the line.
          const shown =
            d.kind === "notebook"
              ? name
              : file
                ? `${baseName(d.name)} — ${d.notebook} › ${d.section}`
                : `${d.section} — ${d.notebook}`;
          return {
            key: d.id,
            name: shown,
            icon: { notebook: "book", section: "folder", pdf: "pdf" }[d.kind] || "page",
            note: "Deleted " + d.deleted.replace("T", " "),
            restoreLabel: `Restore ${d.kind} ${name}`,
            restore: () => restoreDeleted(d),
          };
        }),
      ),
    );
  }
  const again = was && [...nav.querySelectorAll("[data-key]")].find((x) => x.dataset.key === was.dataset.key);
  rovingTree(again || null);
}

function notebookNode(n) {
  const key = keyOf(n.name),
    open = expanded.has(key);
  const toggle = () => {
    open ? expanded.delete(key) : expanded.add(key);
    renderTree();
  };
  const row = treeRow("notebook", key, 1, n.name, { expanded: open });
  row.append(twisty(open, (open ? "Collapse notebook " : "Expand notebook ") + n.name, toggle));
  if (sidebar.renaming === key)
    row.append(
      nameInput(
        n.name,
        "Notebook name",
        (name, retry) => finishRename({ type: "notebook", notebook: n.name }, name, retry),
        () => lowerNames(sidebar.tree.notebooks),
      ),
    );
  else
    row.append(
      el(
        "button",
        {
          type: "button",
          class: "label",
          tabindex: "-1",
          title: n.name,
          onclick: toggle,
          ondblclick: () => {
            sidebar.renaming = key;
            renderTree();
          },
        },
        icon("book"),
        el("span", {}, n.name),
      ),
    );
  rowWithMenu(row, "Notebook actions for " + n.name, () => [
    {
      label: "New section",
      action: () => {
        expanded.add(key);
        sidebar.creating = { kind: "section", nb: n.name };
        renderTree();
      },
    },
    {
      label: "Rename notebook",
      action: () => {
        sidebar.renaming = key;
        renderTree();
      },
    },
    { label: "Import a OneNote section into this notebook", action: () => openImport(null, n.name) },
    { label: "Archive notebook", action: () => archiveNotebook(n.name) },
    { label: "Export notebook (.zip)", action: () => exportNotebook(n.name) },
    { sep: true },
    {
      label: "Delete notebook…",
      danger: true,
      action: () => confirmDelete({ what: "notebook", notebook: n.name }),
    },
  ]);
  dragAndDrop(row, { kind: "notebook", nb: n.name });
  const box = el("div", {}, row);
  if (open) {
    const kids = treeGroup(row, "Sections of " + n.name);
    appendSections(kids, n.name, groupSections(n.sections), 2);
    if (sidebar.creating && sidebar.creating.kind === "section" && sidebar.creating.nb === n.name) {
      kids.append(
        el(
          "div",
          { class: "row section", role: "treeitem", "aria-level": "2", "aria-label": "New section" },
          twisty(false, "", null, true),
          nameInput(
            "",
            "Section name",
            (name, retry) =>
              name ? createSection(n.name, name, retry) : ((sidebar.creating = null), renderTree()),
            () => lowerNames(n.sections),
          ),
        ),
      );
    } else if (!n.sections.length) {
      kids.append(
        addItem("add\u0002" + key, 2, "Add section", () => {
          sidebar.creating = { kind: "section", nb: n.name };
          renderTree();
        }),
      );
    }
    box.append(kids);
  }
  return box;
}

// Sections and groups of sections (groups.js) at tree level `level`.
function appendSections(parent, nb, items, level) {
  for (const it of items)
    parent.append(it.section ? sectionNode(nb, it.section, it.label, level) : groupNode(nb, it, level));
}
function groupNode(nb, g, level) {
  const key = keyOf(nb, "\u0003" + g.path),
    open = !collapsedGroups.has(key);
  const toggle = () => {
    open ? collapsedGroups.add(key) : collapsedGroups.delete(key);
    renderTree();
  };
  const row = treeRow("group", key, level, g.group, { expanded: open });
  row.title = g.path;
  row.append(
    twisty(open, (open ? "Collapse group " : "Expand group ") + g.path, toggle),
    el(
      "button",
      { type: "button", class: "label", tabindex: "-1", title: g.path, onclick: toggle },
      icon("folder"),
      el("span", {}, g.group),
    ),
  );
  const box = el("div", {}, row);
  if (open) {
    const kids = treeGroup(row, "Sections of " + g.path);
    appendSections(kids, nb, g.items, level + 1);
    box.append(kids);
  }
  return box;
}

// A section's row, shown as `label` (its name without its groups); `level` in the tree.
function sectionNode(nb, s, label, level) {
  const key = keyOf(nb, s.name),
    open = expanded.has(key);
  const toggle = async () => {
    if (open) expanded.delete(key);
    else {
      expanded.add(key);
      await loadSubpages(nb, s.name);
    }
    renderTree();
  };
  const row = treeRow("section", key, level, s.name, { expanded: open });
  row.append(twisty(open, (open ? "Collapse section " : "Expand section ") + s.name, toggle));
  if (sidebar.renaming === key)
    row.append(
      nameInput(
        s.name,
        "Section name",
        (name, retry) => finishRename({ type: "section", notebook: nb, section: s.name }, name, retry),
        () => lowerNames(findNotebook(nb) ? findNotebook(nb).sections : []),
      ),
    );
  else
    row.append(
      el(
        "button",
        {
          type: "button",
          class: "label",
          tabindex: "-1",
          title: s.name,
          onclick: toggle,
          ondblclick: () => {
            sidebar.renaming = key;
            renderTree();
          },
        },
        el("i", { class: "dot", style: `background:${sectionColor(s.name)}`, "aria-hidden": "true" }),
        el("span", {}, label),
      ),
    );
  rowWithMenu(row, "Section actions for " + s.name, () => [
    { label: "New page", action: () => createPage(nb, s.name) },
    {
      label: "Rename section",
      action: () => {
        sidebar.renaming = key;
        renderTree();
      },
    },
    { sep: true },
    {
      label: "Delete section…",
      danger: true,
      action: () => confirmDelete({ what: "section", notebook: nb, section: s.name }),
    },
  ]);
  dragAndDrop(row, { kind: "section", nb, sec: s.name });
  const box = el("div", {}, row);
  if (open) {
    const kids = treeGroup(row, "Pages of " + s.name);
    const map = subpageMaps.get(key) || {};
    const names = new Set(s.files.map((f) => f.name));
    const isChild = new Set();
    for (const [parent, list] of Object.entries(map)) {
      if (names.has(parent) && Array.isArray(list))
        for (const c of list) if (names.has(c) && c !== parent) isChild.add(c);
    }
    const shown = new Set();
    const addPage = (file, depth, above = "") => {
      if (shown.has(file)) return;
      shown.add(file);
      const children = (Array.isArray(map[file]) ? map[file] : []).filter(
        (c) => names.has(c) && !shown.has(c),
      );
      kids.append(pageRow(nb, s.name, file, level + 1, depth, children.length > 0, above));
      if (!collapsedPages.has(keyOf(nb, s.name, file))) children.forEach((c) => addPage(c, depth + 1));
      else children.forEach((c) => markShown(c));
    };
    const markShown = (file) => {
      if (shown.has(file)) return;
      shown.add(file);
      (map[file] || []).forEach(markShown);
    };
    let previous = ""; // the top-level page above, which a page can be tucked under
    s.files.forEach((f) => {
      if (!isChild.has(f.name) && !shown.has(f.name)) {
        addPage(f.name, 0, previous);
        if (isPage(f.name)) previous = f.name;
      }
    });
    s.files.forEach((f) => addPage(f.name, 0)); // pages caught in a subpage loop still show
    kids.append(addItem("add\u0002" + key, level + 1, "Add page", () => createPage(nb, s.name)));
    box.append(kids);
  }
  return box;
}

function pageRow(nb, sec, file, level, depth, hasKids, above) {
  const key = keyOf(nb, sec, file),
    folded = collapsedPages.has(key);
  const current = !!isOpen(nb, sec, file);
  const row = treeRow("page" + (current ? " current" : ""), key, level + depth, baseName(file), {
    expanded: hasKids ? !folded : null,
    selected: current,
  });
  row.style.marginLeft = `${depth * 16}px`;
  row.title = file;
  // Alt+↑ / Alt+↓ move the page one place in its section.
  row.addEventListener("keydown", (e) => {
    if (!e.altKey || (e.key !== "ArrowUp" && e.key !== "ArrowDown") || e.target.tagName === "INPUT") return;
    e.preventDefault();
    e.stopPropagation();
    movePageBy(nb, sec, file, e.key === "ArrowUp" ? -1 : 1);
  });
  row.append(
    twisty(
      !folded,
      (folded ? "Expand subpages of " : "Collapse subpages of ") + baseName(file),
      () => {
        folded ? collapsedPages.delete(key) : collapsedPages.add(key);
        renderTree();
      },
      !hasKids,
    ),
  );
  if (sidebar.renaming === key) {
    const ext = file.slice(baseName(file).length);
    row.append(
      nameInput(
        baseName(file),
        "Page name",
        (name, retry) =>
          finishRename({ type: "file", notebook: nb, section: sec, file }, name && name + ext, retry),
        () => lowerNames(findSection(nb, sec) ? findSection(nb, sec).files : []),
        ext,
      ),
    );
  } else {
    row.append(
      el(
        "button",
        {
          type: "button",
          class: "label",
          tabindex: "-1",
          "aria-current": current ? "page" : null,
          title: file,
          onclick: () => openFile(nb, sec, file),
          ondblclick: () => {
            sidebar.renaming = key;
            renderTree();
          },
        },
        icon(isPdf(file) ? "pdf" : "page"),
        el("span", {}, baseName(file)),
      ),
    );
  }
  const kind = isPdf(file) ? "file" : "page";
  const section = findSection(nb, sec);
  markPage(row, nb, sec, section && section.files.find((f) => f.name === file), () => refreshTree());
  dragAndDrop(row, { kind: "page", nb, sec, file });
  return rowWithMenu(row, `${kind === "page" ? "Page" : "File"} actions for ${baseName(file)}`, () => [
    ...(isPage(file) ? [{ label: "New subpage", action: () => createPage(nb, sec, file) }] : []),
    {
      label: kind === "page" ? "Rename page" : "Rename file",
      action: () => {
        sidebar.renaming = key;
        renderTree();
      },
    },
    { label: "Move to…", action: () => movePageTo(nb, sec, file) },
    ...(isPage(file)
      ? [
          { label: "Export page as HTML", action: () => exportPage(nb, sec, file, "html") },
          { label: "Export page as Markdown", action: () => exportPage(nb, sec, file, "md") },
        ]
      : []),
    ...(depth > 0
      ? [{ label: "Move out of its parent page", action: () => setParent(nb, sec, file, "") }]
      : []),
    ...(depth === 0 && above
      ? [
          {
            label: `Make it a subpage of “${baseName(above)}”`,
            action: () => setParent(nb, sec, file, above),
          },
        ]
      : []),
    { sep: true },
    {
      label: kind === "page" ? "Delete page…" : "Delete file…",
      danger: true,
      action: () => confirmDelete({ notebook: nb, section: sec, file }),
    },
  ]);
}
