import { el, icon } from "../dom.js";
import { ACTIONS, FORMAT_ACTIONS, STYLE_ACTIONS, activeFormats, setStyle } from "./actions.js";
import { markParas } from "./richdom.js";

/* =====================================================================
   The format bar over the open text editor, for the mouse and touch: the
   same actions as the editor's keys (actions.js). Its buttons never take
   the focus, so the editor keeps its selection.
   ===================================================================== */
// What each action's button shows (the labels and keys: actions.js).
const FACES = {
  bold: "B",
  italic: "I",
  underline: "U",
  strike: "S",
  highlight: () => icon("hl"),
  bullets: "•",
  numbering: "1.",
  todo: "☐",
  link: () => icon("link"),
};
const BUTTONS = FORMAT_ACTIONS.map(([name, label, key]) => [name, label, key, FACES[name]]);
const titled = (label, key) => (key ? `${label} (${key})` : label);
// Mouse and touch presses stay with the bar: no focus change, no pen or text tool below.
const keepFocus = (node) => {
  node.addEventListener("mousedown", (e) => e.preventDefault());
  node.addEventListener("pointerdown", (e) => e.stopPropagation());
  return node;
};

let bar = null; // { node, ed, buttons, styleBtn, menu }

function button(label, key, content, onclick, attrs = {}) {
  return el(
    "button",
    { type: "button", class: "fmt", "aria-label": label, title: titled(label, key), onclick, ...attrs },
    content,
  );
}
// Runs an action on the editor's selection and shows its effect.
function run(action) {
  action(bar.ed);
  markParas(bar.ed);
  refreshFormatBar();
}
function styleMenu() {
  return el(
    "div",
    { class: "menu fmt-menu", role: "menu", "aria-label": "Paragraph style", hidden: true },
    STYLE_ACTIONS.map(([style, label, key]) =>
      el(
        "button",
        {
          type: "button",
          role: "menuitemradio",
          "data-style": style,
          title: titled(label, key),
          onclick: () => {
            bar.menu.hidden = true;
            run((ed) => setStyle(ed, style));
          },
        },
        label,
      ),
    ),
  );
}

function toggleMenu() {
  bar.menu.hidden = !bar.menu.hidden;
  refreshFormatBar();
}

// `insertTable`: what the bar's Table button does (none without it); `host`: the element the
// bar stands above (by default the editor's box).
export function showFormatBar(ed, { insertTable, host = null } = {}) {
  hideFormatBar();
  const buttons = {};
  for (const [name, label, key, content] of BUTTONS)
    buttons[name] = button(
      label,
      key,
      typeof content === "function" ? content() : content,
      () => run(ACTIONS[name]),
      {
        "aria-pressed": "false",
      },
    );
  const styleBtn = button("Paragraph style", "", "Normal", toggleMenu, {
    class: "fmt fmt-style",
    "aria-haspopup": "menu",
  });
  const menu = styleMenu();
  const node = keepFocus(
    el(
      "div",
      { id: "formatBar", role: "toolbar", "aria-label": "Text format" },
      styleBtn,
      Object.values(buttons),
      insertTable ? button("Table", "", icon("table"), insertTable) : null,
      menu,
    ),
  );
  bar = { node, ed, buttons, styleBtn, menu, host: host || ed.closest(".textEditorBox") || ed };
  bar.host.before(node);
  document.addEventListener("selectionchange", refreshSoon);
  positionFormatBar();
  refreshFormatBar();
}
// The bar's actions go to editor root `ed` from now on (a table's cell with the focus).
export function formatBarOn(ed) {
  if (!bar) return;
  bar.ed = ed;
  refreshFormatBar();
}
export function hideFormatBar() {
  if (!bar) return;
  document.removeEventListener("selectionchange", refreshSoon);
  bar.node.remove();
  bar = null;
}
// The bar follows the selection after the next frame is drawn: asking the document for the
// selection's formats costs more than a keystroke's own work in a long box.
let refreshing = false;
function refreshSoon() {
  if (refreshing) return;
  refreshing = true;
  requestAnimationFrame(() =>
    setTimeout(() => {
      refreshing = false;
      refreshFormatBar();
    }, 0),
  );
}
// Just above the editor's top left corner.
export function positionFormatBar() {
  if (!bar) return;
  const at = bar.host.style;
  bar.node.style.left = at.left;
  bar.node.style.top = at.top;
}
// The pressed states and the style's name of the editor's selection.
export function refreshFormatBar() {
  if (!bar || document.activeElement !== bar.ed) return;
  const { on, style } = activeFormats(bar.ed);
  for (const [name, b] of Object.entries(bar.buttons)) b.setAttribute("aria-pressed", String(!!on[name]));
  const named = STYLE_ACTIONS.find(([s]) => s === style);
  bar.styleBtn.textContent = named ? named[1] : "Normal";
  bar.styleBtn.setAttribute("aria-label", `Paragraph style: ${bar.styleBtn.textContent}`);
  bar.styleBtn.setAttribute("aria-expanded", String(!bar.menu.hidden));
  for (const item of bar.menu.children)
    item.setAttribute("aria-checked", String(item.dataset.style === style));
}
