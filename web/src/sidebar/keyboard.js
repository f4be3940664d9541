import { $ } from "../dom.js";
import { clamp } from "../helpers.js";

/* ---------- keyboard: the tree is one tab stop, the arrow keys move inside it ---------- */
// The tree items shown, in order.
const treeItems = () =>
  [...$("tree").querySelectorAll('[role="treeitem"]')].filter(
    (x) => x.offsetParent !== null && x.hasAttribute("data-key"),
  );
const levelOf = (item) => +item.getAttribute("aria-level");
// Only one item of the tree takes Tab: the focused one, else the open page's row, else
// the first; the buttons inside the rows are for the mouse.
export function rovingTree(focus = null) {
  const nav = $("tree"),
    items = treeItems();
  for (const b of nav.querySelectorAll('button, input, [role="treeitem"]')) b.tabIndex = -1;
  const inside = nav.contains(document.activeElement)
    ? document.activeElement.closest('[role="treeitem"]')
    : null;
  const active =
    focus ||
    (items.includes(inside) ? inside : null) ||
    nav.querySelector('[aria-selected="true"]') ||
    items[0];
  if (active) active.tabIndex = 0;
  if (focus) focus.focus();
}
// Focus back on the row `key` when it went with a closed name field (to the body or a
// row of the tree); focus the user moved elsewhere meanwhile stays there.
export function focusRow(key) {
  const a = document.activeElement;
  if (a && a !== document.body && !$("tree").contains(a)) return;
  const row = [...$("tree").querySelectorAll("[data-key]")].find((x) => x.dataset.key === key);
  if (row) rovingTree(row);
}
// Typing a name's first letters moves to the next item that starts so.
const typeAhead = { text: "", timer: 0 };
function findByTyping(items, from, ch) {
  clearTimeout(typeAhead.timer);
  typeAhead.timer = setTimeout(() => {
    typeAhead.text = "";
  }, 700);
  typeAhead.text += ch.toLowerCase();
  const start = typeAhead.text.length === 1 ? from + 1 : from;
  for (let k = 0; k < items.length; k++) {
    const item = items[(start + k) % items.length];
    if ((item.getAttribute("aria-label") || item.textContent).trim().toLowerCase().startsWith(typeAhead.text))
      return item;
  }
  return null;
}
$("tree").addEventListener("keydown", (e) => {
  if (e.target.tagName === "INPUT") return;
  const item = e.target.closest('[role="treeitem"]'),
    items = treeItems(),
    i = items.indexOf(item);
  if (i < 0) return;
  const go = (j) => {
    e.preventDefault();
    rovingTree(items[clamp(j, 0, items.length - 1)]);
  };
  const open = item.getAttribute("aria-expanded"),
    twist = item.querySelector(":scope > .twisty:not(.blank)");
  if (e.altKey) return; // Alt+↑/↓ reorder pages (the page row's own keys)
  if (e.key === "ArrowDown") go(i + 1);
  else if (e.key === "ArrowUp") go(i - 1);
  else if (e.key === "Home") go(0);
  else if (e.key === "End") go(items.length - 1);
  else if (e.key === "ArrowRight") {
    e.preventDefault();
    if (open === "false" && twist) twist.click();
    else if (open === "true" && items[i + 1] && levelOf(items[i + 1]) > levelOf(item)) go(i + 1);
  } else if (e.key === "ArrowLeft") {
    e.preventDefault();
    if (open === "true" && twist) twist.click();
    else
      for (let j = i - 1; j >= 0; j--)
        if (levelOf(items[j]) < levelOf(item)) {
          go(j);
          break;
        }
  } else if ((e.key === "Enter" || e.key === " ") && e.target === item) {
    const main = item.matches("button")
      ? item
      : item.querySelector(":scope > button.label") || item.querySelector(":scope > .btn");
    if (main) {
      e.preventDefault();
      main.click();
    }
  } else if (e.key === "F2") {
    const label = item.querySelector(":scope > .label");
    if (label) {
      e.preventDefault();
      label.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    }
  } else if ((e.key === "F10" && e.shiftKey) || e.key === "ContextMenu") {
    const more = item.querySelector(":scope > .more");
    if (more) {
      e.preventDefault();
      more.click();
    }
  } else if (e.key.length === 1 && e.key !== " " && !e.ctrlKey && !e.metaKey) {
    const found = findByTyping(items, i, e.key);
    if (found) {
      e.preventDefault();
      rovingTree(found);
    }
  }
});
$("tree").addEventListener("focusin", (e) => {
  const item = e.target.closest('[role="treeitem"]');
  if (item && item.tabIndex !== 0 && treeItems().includes(item)) rovingTree();
});
