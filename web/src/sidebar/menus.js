import { el } from "../dom.js";
import { moreButton, sidebar } from "./tree.js";

const LONG_PRESS_MS = 500;
// A row's menu opens from its "…" button, a right click, or a long press of a finger or pen.
export function rowWithMenu(row, label, items) {
  const press = { timer: 0, x: 0, y: 0, opened: false };
  const open = (x, y) => openMenu(row.querySelector(".more"), items(), x, y);
  const stop = () => clearTimeout(press.timer);
  row.addEventListener("contextmenu", (e) => {
    e.preventDefault();
    stop();
    if (!press.opened) open(e.clientX, e.clientY); // a long press may end in a context menu too
  });
  row.addEventListener("pointerdown", (e) => {
    stop();
    press.opened = false;
    if (e.pointerType === "mouse") return;
    Object.assign(press, { x: e.clientX, y: e.clientY });
    press.timer = setTimeout(() => {
      press.opened = true;
      open(press.x, press.y);
    }, LONG_PRESS_MS);
  });
  row.addEventListener("pointermove", (e) => {
    if (Math.hypot(e.clientX - press.x, e.clientY - press.y) > 10) stop();
  });
  for (const kind of ["pointerup", "pointercancel", "dragstart"]) row.addEventListener(kind, stop);
  // The tap that ends a long press does not also open the page.
  row.addEventListener(
    "click",
    (e) => {
      if (!press.opened) return;
      press.opened = false;
      e.stopPropagation();
      e.preventDefault();
    },
    true,
  );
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
