import { el } from "../dom.js";
import { moreButton, sidebar } from "./tree.js";

export function rowWithMenu(row, label, items) {
  row.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    openMenu(row.querySelector(".more"), items(), e.clientX, e.clientY);
  });
  row.append(moreButton(label, items));
  return row;
}
/* ---------- menus ---------- */
export function closeMenu() {
  if (!sidebar.menuOpen) return;
  sidebar.menuOpen.node.remove();
  if (sidebar.menuOpen.anchor) sidebar.menuOpen.anchor.setAttribute("aria-expanded", "false");
  sidebar.menuOpen = null;
}
export function openMenu(anchor, items, x, y) {
  closeMenu();
  const node = el("div", { class: "menu", role: "menu" });
  for (const it of items) {
    if (it.sep) {
      node.append(el("hr"));
      continue;
    }
    node.append(
      el(
        "button",
        {
          type: "button",
          role: "menuitem",
          class: it.danger ? "danger" : "",
          onclick: () => {
            closeMenu();
            it.action();
          },
        },
        it.label,
      ),
    );
  }
  document.body.append(node);
  const r = anchor ? anchor.getBoundingClientRect() : { left: x, bottom: y };
  const left = x !== undefined ? x : r.left,
    top = y !== undefined ? y : r.bottom + 4;
  node.style.left = Math.min(left, innerWidth - node.offsetWidth - 8) + "px";
  node.style.top = Math.min(top, innerHeight - node.offsetHeight - 8) + "px";
  if (anchor) anchor.setAttribute("aria-expanded", "true");
  sidebar.menuOpen = { node, anchor };
  node.querySelector("button").focus();
  node.addEventListener("keydown", (e) => {
    const btns = [...node.querySelectorAll("button")],
      i = btns.indexOf(document.activeElement);
    if (e.key === "ArrowDown") {
      e.preventDefault();
      btns[(i + 1) % btns.length].focus();
    }
    if (e.key === "ArrowUp") {
      e.preventDefault();
      btns[(i - 1 + btns.length) % btns.length].focus();
    }
    if (e.key === "Escape") {
      e.preventDefault();
      const a = anchor;
      closeMenu();
      if (a) a.focus();
    }
    e.stopPropagation();
  });
}
document.addEventListener(
  "pointerdown",
  (e) => {
    if (sidebar.menuOpen && !sidebar.menuOpen.node.contains(e.target)) closeMenu();
  },
  true,
);
