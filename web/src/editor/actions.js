import { safeHref } from "../links.js";
import { propsOf, setProps } from "./richdom.js";

/* =====================================================================
   What the text editor can do to its selection, one function an action,
   shared by its keys (richkeys.js) and its format bar (formatbar.js):
   run formatting through the document's editing commands, paragraph
   formatting on the paragraphs the selection touches; and which of them
   the selection has, for the bar's pressed states.
   ===================================================================== */
const HIGHLIGHT = "#ffee55";
const BULLET = { type: "bullet", glyph: "•" },
  NUMBER = { type: "number", format: "1." },
  TODO = { type: "todo", done: false };
export const LIST = { bullet: BULLET, number: NUMBER };

// The paragraph element of the editor holding node n.
export function paraOf(root, n) {
  while (n && n.parentNode !== root) n = n.parentNode;
  return n && n.nodeType === 1 ? n : null;
}
export function selectedParas(root) {
  const sel = getSelection();
  if (!sel.rangeCount) return [];
  const r = sel.getRangeAt(0),
    a = paraOf(root, r.startContainer),
    b = paraOf(root, r.endContainer);
  if (!a || !b) return [...root.children];
  const out = [];
  for (let n = a; n; n = n.nextElementSibling) {
    out.push(n);
    if (n === b) break;
  }
  return out;
}
const sameType = (type) => (v) => !!v && v.type === type;
const allHave = (root, key, type) => {
  const divs = selectedParas(root);
  return divs.length > 0 && divs.every((d) => sameType(type)(propsOf(d)[key]));
};
// Sets a paragraph key on the selected paragraphs, or clears it when all have it already.
function toggleProp(root, key, value) {
  const all = allHave(root, key, value.type);
  for (const d of selectedParas(root)) setProps(d, { ...propsOf(d), [key]: all ? undefined : value });
}
const tagValue = (type) => (type === "todo" ? TODO : { type });

// Whether the selection, or what is typed next, is highlighted: its queried background is
// neither none ("initial", transparent) nor the editor's own.
function isHighlighted(root) {
  const bg = document.queryCommandValue("backColor") || "";
  return (
    !/^(transparent|initial|rgba\(0, 0, 0, 0\))?$/.test(bg) &&
    bg !== getComputedStyle(root.closest(".textEditorBox") || root).backgroundColor
  );
}
// Turning a highlight off writes "initial": the only value that also ends a highlighted
// run for what is typed at a caret inside it.
const highlight = (root) =>
  document.execCommand("hiliteColor", false, isHighlighted(root) ? "initial" : HIGHLIGHT);

// Gives the selected paragraphs a style ("p": normal text).
export function setStyle(root, style) {
  for (const d of selectedParas(root))
    setProps(d, { ...propsOf(d), style: style && style !== "p" ? style : undefined });
}
export function indent(root, by) {
  for (const d of selectedParas(root)) {
    const p = propsOf(d);
    setProps(d, { ...p, indent: Math.max(0, (p.indent || 0) + by) });
  }
}

// Makes the selection a link to an address asked for (web and mail addresses only), written
// as the editor's content writes links (richdom.js): a span with data-href.
function link(root, ask = (q) => prompt(q, "https://")) {
  const sel = getSelection();
  if (!sel.rangeCount || sel.isCollapsed) return;
  const range = sel.getRangeAt(0);
  const href = safeHref(ask("Link address"));
  if (!href) return;
  root.focus({ preventScroll: true });
  sel.removeAllRanges();
  sel.addRange(range);
  document.execCommand("createLink", false, href);
  for (const a of root.querySelectorAll("a[href]")) {
    const span = document.createElement("span");
    span.className = "link";
    span.dataset.href = a.getAttribute("href");
    span.append(...a.childNodes);
    a.replaceWith(span);
  }
}

const command = (name) => () => document.execCommand(name);
// The actions by name: each applies to editor root's selection.
export const ACTIONS = {
  bold: command("bold"),
  italic: command("italic"),
  underline: command("underline"),
  strike: command("strikeThrough"),
  subscript: command("subscript"),
  superscript: command("superscript"),
  highlight,
  bullets: (root) => toggleProp(root, "list", BULLET),
  numbering: (root) => toggleProp(root, "list", NUMBER),
  todo: (root) => toggleProp(root, "tag", tagValue("todo")),
  important: (root) => toggleProp(root, "tag", tagValue("important")),
  question: (root) => toggleProp(root, "tag", tagValue("question")),
  link,
};
// The actions the format bar and the editor's menu offer, in their order: [name, label, key].
export const FORMAT_ACTIONS = [
  ["bold", "Bold", "Ctrl+B"],
  ["italic", "Italic", "Ctrl+I"],
  ["underline", "Underline", "Ctrl+U"],
  ["strike", "Strike-through", "Ctrl+Hyphen"],
  ["highlight", "Highlight", "Ctrl+Alt+H"],
  ["bullets", "Bullets", "Ctrl+."],
  ["numbering", "Numbering", "Ctrl+/"],
  ["todo", "To-do", "Ctrl+1"],
  ["link", "Link…", "Ctrl+K"],
];
// The paragraph styles: [style, label, key].
export const STYLE_ACTIONS = [
  ["p", "Normal", "Ctrl+Alt+0"],
  ["title", "Title"],
  ["h1", "Heading 1", "Ctrl+Alt+1"],
  ["h2", "Heading 2", "Ctrl+Alt+2"],
  ["h3", "Heading 3", "Ctrl+Alt+3"],
  ["quote", "Quote"],
  ["code", "Code"],
];

// Which actions the selection has on (by name), and the style of its first paragraph.
export function activeFormats(root) {
  const q = (c) => document.queryCommandState(c);
  const first = selectedParas(root)[0];
  return {
    on: {
      bold: q("bold"),
      italic: q("italic"),
      underline: q("underline"),
      strike: q("strikeThrough"),
      highlight: isHighlighted(root),
      bullets: allHave(root, "list", "bullet"),
      numbering: allHave(root, "list", "number"),
      todo: allHave(root, "tag", "todo"),
    },
    style: (first && propsOf(first).style) || "p",
  };
}
