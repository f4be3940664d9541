import { el, toast } from "../dom.js";
import { ACTIONS, FORMAT_ACTIONS, STYLE_ACTIONS, setStyle } from "./actions.js";
import { refreshFormatBar } from "./formatbar.js";
import { textParas } from "./paste.js";
import { markParas } from "./richdom.js";
import { insertParas } from "./richkeys.js";

/* =====================================================================
   The text editor's own context menu (right-click, long-press, Shift+F10
   or the ContextMenu key): a list of items { label, key, action } with
   { sep: true } between groups. It takes the focus for the keyboard
   (arrows, Home, End, Enter; Escape closes); the editor's selection is
   kept and given back before an item runs.
   ===================================================================== */
let open = null; // { node, host, range, leave }

export const editMenuNode = () => open && open.node;
// Closes the menu: `restore` gives the editor its focus and selection back; else (a press
// elsewhere, the editor closing) the editor is told to see where the focus went.
export function closeEditMenu(restore = true) {
  if (!open) return;
  const { node, host, range, leave } = open;
  open = null;
  node.remove();
  if (!restore) {
    setTimeout(leave, 0);
    return;
  }
  if (!host.isConnected) return;
  host.focus({ preventScroll: true });
  if (range) {
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  }
}

// Opens the menu at client point `at` for the editable element `host` and its selection
// `range`; `leave()` closes the editor unless the focus is back in it.
export function openEditMenu(items, at, { host, range, leave }) {
  closeEditMenu(false);
  const node = el("div", { class: "menu edit-menu", role: "menu", "aria-label": "Text actions" });
  for (const it of items) {
    if (it.sep) {
      node.append(el("hr", { role: "separator" }));
      continue;
    }
    node.append(
      el(
        "button",
        {
          type: "button",
          role: "menuitem",
          tabindex: "-1",
          class: it.danger ? "danger" : "",
          onmousedown: (e) => e.preventDefault(),
          onclick: () => {
            closeEditMenu();
            it.action();
          },
        },
        it.label,
        it.key ? el("span", { class: "key", "aria-hidden": "true" }, it.key) : null,
      ),
    );
  }
  document.body.append(node);
  node.style.left = Math.max(4, Math.min(at.x, innerWidth - node.offsetWidth - 8)) + "px";
  node.style.top = Math.max(4, Math.min(at.y, innerHeight - node.offsetHeight - 8)) + "px";
  open = { node, host, range, leave };
  node.addEventListener("keydown", menuKey);
  node.addEventListener("pointerdown", (e) => e.stopPropagation());
  node.querySelector("button").focus();
}
function menuKey(e) {
  const btns = [...open.node.querySelectorAll("button")],
    i = btns.indexOf(document.activeElement);
  const to = { ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: btns.length - 1 }[e.key];
  if (to !== undefined) {
    e.preventDefault();
    btns[(to + btns.length) % btns.length].focus();
  } else if (e.key === "Escape" || e.key === "Tab") {
    e.preventDefault();
    closeEditMenu();
  }
  e.stopPropagation();
}
document.addEventListener(
  "pointerdown",
  (e) => {
    if (open && !open.node.contains(e.target)) closeEditMenu(false);
  },
  true,
);

// What a context menu event or key asks for: the client point to open at, or null.
export function menuPoint(e) {
  if (e.type === "contextmenu") return { x: e.clientX, y: e.clientY };
  if ((e.key === "F10" && e.shiftKey) || e.key === "ContextMenu") {
    const sel = getSelection();
    const r = sel.rangeCount ? sel.getRangeAt(0).getBoundingClientRect() : null;
    const box = (r && r.height ? r : null) || document.activeElement.getBoundingClientRect();
    return { x: box.left, y: box.bottom + 4 };
  }
  return null;
}

// Cut, Copy and, where the browser lets a page read the clipboard, Paste (its text handed
// to `insert`), for a menu opened on the editor's selection.
export function clipboardItems(insert) {
  const items = [
    { label: "Cut", key: "Ctrl+X", action: () => document.execCommand("cut") },
    { label: "Copy", key: "Ctrl+C", action: () => document.execCommand("copy") },
  ];
  if (navigator.clipboard && navigator.clipboard.readText)
    items.push({
      label: "Paste",
      key: "Ctrl+V",
      action: () =>
        navigator.clipboard.readText().then(
          (t) => t && insert(t),
          () => toast("The browser does not let the page read the clipboard here: press Ctrl+V"),
        ),
    });
  return items;
}

// The items of a text box's menu (editor root): the clipboard, the format bar's actions,
// normal text and the headings, and a table (`insertTable`, where one may be inserted).
export function richItems(root, insertTable) {
  const run = (fn) => () => {
    fn(root);
    markParas(root);
    refreshFormatBar();
  };
  return [
    ...clipboardItems((t) => insertParas(root, textParas(t))),
    { sep: true },
    ...FORMAT_ACTIONS.map(([name, label, key]) => ({ label, key, action: run(ACTIONS[name]) })),
    { sep: true },
    ...STYLE_ACTIONS.filter(([st]) => /^(p|h[123])$/.test(st)).map(([st, label, key]) => ({
      label,
      key,
      action: run((r) => setStyle(r, st)),
    })),
    ...(insertTable ? [{ sep: true }, { label: "Table", action: insertTable }] : []),
  ];
}
