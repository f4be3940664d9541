import { ACTIONS, LIST, indent, paraOf, setStyle } from "./actions.js";
import { paraNode, propsOf, runNodes, setProps } from "./richdom.js";

/* =====================================================================
   The text editor's keys: the formatting actions (actions.js), Enter
   continuing a list, and the shortcuts typed at a paragraph's start.
   ===================================================================== */
const { bullet: BULLET, number: NUMBER } = LIST;
const RUN_KEYS = { KeyB: "bold", KeyI: "italic", KeyU: "underline", Minus: "strike" };
const TAG_KEYS = { Digit1: "todo", Digit2: "important", Digit3: "question" };

// What the key of keydown event e does in editor root; true when it did something.
export function editorKey(root, e) {
  const mod = e.ctrlKey || e.metaKey,
    code = e.code;
  const act = (name) => (ACTIONS[name](root), true);
  if (mod && e.altKey && /^Digit[0-6]$/.test(code)) {
    const n = +code.slice(5);
    return (setStyle(root, n ? "h" + n : "p"), true);
  }
  if (mod && e.altKey && code === "KeyH") return act("highlight");
  if (mod && !e.altKey) {
    if (RUN_KEYS[code] && !e.shiftKey) return act(RUN_KEYS[code]);
    if (code === "Equal") return act(e.shiftKey ? "superscript" : "subscript");
    if (code === "Period") return act("bullets");
    if (code === "Slash") return act("numbering");
    if (TAG_KEYS[code]) return act(TAG_KEYS[code]);
    if (code === "KeyK" && !e.shiftKey) return act("link");
  }
  if (e.key === "Tab" && !mod && !e.altKey && (inListItem(root) || atParaStart(root)))
    return (indent(root, e.shiftKey ? -1 : 1), true);
  if (e.key === "Enter" && !e.shiftKey && !mod && !e.altKey) return (enter(root), true);
  return false;
}
function caretRange() {
  const sel = getSelection();
  return sel.rangeCount ? sel.getRangeAt(0) : null;
}
function inListItem(root) {
  const r = caretRange(),
    d = r && paraOf(root, r.startContainer);
  return !!d && (!!propsOf(d).list || !!propsOf(d).tag);
}
// The text of the caret's paragraph before the caret ("" at its start), null without one.
function textBefore(root) {
  const r = caretRange(),
    d = r && paraOf(root, r.startContainer);
  if (!d || !r.collapsed) return null;
  const before = document.createRange();
  before.setStart(d, 0);
  before.setEnd(r.startContainer, r.startOffset);
  return { d, text: before.toString(), range: before };
}
const atParaStart = (root) => {
  const b = textBefore(root);
  return !!b && b.text === "";
};
const isEmpty = (d) => !d.textContent;
// An empty paragraph holds a <br>: else it has no height and the caret cannot stand in it.
function holdPlace(d) {
  if (isEmpty(d) && !d.querySelector("br")) d.replaceChildren(document.createElement("br"));
}

// Splits the caret's paragraph there: the new one continues its list or to-do (unticked).
// Enter in an empty item ends its list instead.
export function splitPara(root) {
  const r = caretRange();
  if (!r) return null;
  r.deleteContents();
  let d = paraOf(root, r.startContainer);
  if (!d) {
    d = paraNode();
    root.append(d);
    r.setStart(d, 0);
  }
  const tail = document.createRange();
  tail.setStart(r.startContainer, r.startOffset);
  tail.setEnd(d, d.childNodes.length);
  const rest = tail.extractContents();
  const p = propsOf(d),
    next = { ...p };
  if (/^(title|h\d)$/.test(p.style || "")) delete next.style;
  if (next.tag) next.tag = next.tag.type === "todo" ? { type: "todo", done: false } : { type: next.tag.type };
  const nd = paraNode({ ...next, runs: [] });
  if (rest.textContent) nd.replaceChildren(rest);
  holdPlace(d);
  d.after(nd);
  return nd;
}
function enter(root) {
  const r = caretRange(),
    d = r && paraOf(root, r.startContainer);
  if (d && isEmpty(d) && (propsOf(d).list || propsOf(d).tag)) {
    setProps(d, { ...propsOf(d), list: undefined, tag: undefined });
    return;
  }
  const nd = splitPara(root);
  if (nd) caretAt(nd, 0);
}
export function caretAt(node, offset) {
  const r = document.createRange();
  r.setStart(node, offset);
  r.collapse(true);
  const sel = getSelection();
  sel.removeAllRanges();
  sel.addRange(r);
}

// What typing a space after these at a paragraph's start makes of it.
const SHORTCUTS = [
  ["- [ ] ", { tag: { type: "todo", done: false } }],
  ["1. ", { list: NUMBER }],
  ["* ", { list: BULLET }],
  ["- ", { list: BULLET }],
];
// After text was typed: a shortcut at the caret's paragraph start becomes its list or to-do.
export function typedShortcut(root) {
  const b = textBefore(root);
  if (!b || !b.text.endsWith(" ")) return;
  const p = propsOf(b.d),
    typed = b.text.replace(/\u00a0/g, " ");
  // "- " has made a bullet by the time "[ ] " follows it.
  const hit =
    p.list && p.list.type === "bullet" && typed === "[ ] "
      ? ["", { list: undefined, tag: { type: "todo", done: false } }]
      : !p.list && !p.tag && SHORTCUTS.find(([s]) => typed === s);
  if (!hit) return;
  b.range.deleteContents();
  setProps(b.d, { ...p, ...hit[1] });
  holdPlace(b.d);
  caretAt(b.d, 0);
}

// Inserts paragraphs at the caret: the first joins the caret's paragraph, the last the
// rest of it, those between stand as they are.
export function insertParas(root, paras) {
  const r = caretRange();
  if (!r || !paras.length) return;
  r.deleteContents();
  const nodes = (runs) =>
    runs.flatMap((r) => {
      const n = runNodes(r);
      return n.nodeType === Node.DOCUMENT_FRAGMENT_NODE ? [...n.childNodes] : [n];
    });
  if (paras.length === 1) {
    const frag = document.createDocumentFragment();
    frag.append(...nodes(paras[0].runs));
    const last = frag.lastChild;
    r.insertNode(frag);
    if (last) caretAfter(last);
    return;
  }
  const d = paraOf(root, r.startContainer);
  const nd = splitPara(root);
  if (!nd) return;
  if (d) {
    const first = propsOf(d);
    d.querySelectorAll(":scope > br:last-child").forEach((br) => br.remove());
    d.append(...nodes(paras[0].runs));
    setProps(d, { ...first, ...pickProps(paras[0], first) });
  }
  let at = d || nd.previousSibling;
  for (const p of paras.slice(1, -1)) {
    const m = paraNode(p);
    at ? at.after(m) : root.prepend(m);
    at = m;
  }
  const last = paras[paras.length - 1];
  if (!nd.textContent) nd.replaceChildren();
  const tail = nodes(last.runs);
  nd.prepend(...tail);
  setProps(nd, { ...propsOf(nd), ...pickProps(last, {}) });
  if (!nd.firstChild) nd.append(document.createElement("br"));
  if (tail.length) caretAfter(tail[tail.length - 1]);
  else caretAt(nd, 0);
}
// A pasted paragraph's list, kept where the paragraph pasted into has none.
const pickProps = (p, into) => (p.list && !into.list ? { list: p.list, indent: p.indent } : {});
function caretAfter(node) {
  const r = document.createRange();
  r.setStartAfter(node);
  r.collapse(true);
  const sel = getSelection();
  sel.removeAllRanges();
  sel.addRange(r);
}
