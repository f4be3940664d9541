import { bbox, gridOf, isText } from "./elements.js";
import { PAD } from "./geometry.js";
import { pageStateKey, safeHref } from "./links.js";
import { listLabels, parasToDraw, tagGlyph } from "./richtext.js";
import { sheets, view } from "./state.js";
import { sizer } from "./viewport.js";

/* =====================================================================
   The page's text for screen readers. The canvas draws the text boxes;
   this layer holds the same text as elements (headings, lists, to-do
   check boxes, tables, links), each box's at the place it is drawn, in
   reading order (by sheet, then from the top down, then from left to
   right). It is clipped away and lets every pointer event through, so
   the page looks and works as before; it is rebuilt only when the page,
   its layout or its elements changed.
   ===================================================================== */
const readable = { layer: null, key: "" };
const HEADINGS = { title: "h1", h1: "h1", h2: "h2", h3: "h3", h4: "h4", h5: "h5", h6: "h6" };
const TAG_NAMES = { important: "Important", question: "Question" };

function layer() {
  if (readable.layer) return readable.layer;
  const style = document.createElement("style");
  style.textContent = `
#pageText { position: absolute; left: 0; top: 0; width: 0; height: 0; pointer-events: none; }
#pageText > div { position: absolute; overflow: hidden; clip-path: inset(50%); white-space: pre-wrap; user-select: none; }`;
  document.head.append(style);
  const el = document.createElement("div");
  el.id = "pageText";
  sizer.prepend(el);
  return (readable.layer = el);
}

const node = (tag, text) => {
  const el = document.createElement(tag);
  if (text) el.textContent = text;
  return el;
};
// A paragraph's runs as text, its links as links (out of the tab order: the page's own
// link layer is where they are clicked).
function runsOf(para) {
  const out = [];
  for (const run of para.runs) {
    const href = safeHref(run.href);
    if (!href) {
      out.push(document.createTextNode(run.t));
      continue;
    }
    const a = node("a", run.t);
    a.href = href;
    a.tabIndex = -1;
    out.push(a);
  }
  return out;
}
// A paragraph's content: a to-do as a check box named by its text, another tag's name first.
function contentOf(para) {
  const tag = para.tag && typeof para.tag === "object" ? para.tag : null;
  if (tag && tag.type === "todo") {
    const box = node("span");
    box.setAttribute("role", "checkbox");
    box.setAttribute("aria-checked", tag.done ? "true" : "false");
    box.append(...runsOf(para));
    return [box];
  }
  const label = tag && (String(tag.label || "") || TAG_NAMES[tag.type] || tagGlyph(tag));
  return label ? [document.createTextNode(label + ": "), ...runsOf(para)] : runsOf(para);
}
// A text box's paragraphs as blocks: headings, quotes, code and paragraphs, with list items
// in lists nested by their indents.
function parasInto(box, paras) {
  const open = []; // { indent, type, el }
  const labels = listLabels(paras);
  paras.forEach((para, i) => {
    const type = para.list && typeof para.list === "object" ? para.list.type : null,
      indent = Number.isInteger(para.indent) && para.indent > 0 ? para.indent : 0;
    if (type !== "bullet" && type !== "number") {
      open.length = 0;
      if (!para.runs.length) return;
      const el = node(HEADINGS[para.style] || (para.style === "quote" ? "blockquote" : "p"));
      el.append(...contentOf(para));
      box.append(el);
      return;
    }
    while (open.length && open[open.length - 1].indent > indent) open.pop();
    let list = open[open.length - 1];
    const tag = type === "number" ? "ol" : "ul";
    if (list && list.indent === indent && (list.type !== tag || (type === "number" && para.list.start > 0))) {
      open.pop();
      list = open[open.length - 1];
    }
    if (!list || list.indent < indent) {
      const el = node(tag);
      const parent = list ? list.el.lastElementChild || list.el : box;
      parent.append(el);
      list = { indent, type: tag, el };
      open.push(list);
    }
    const li = node("li");
    const number = type === "number" ? parseInt(labels[i], 10) : NaN;
    if (number >= 0) li.value = number; // the page's count, past paragraphs between items
    li.append(...contentOf(para));
    list.el.append(li);
  });
}
function tableInto(box, g) {
  const table = node("table");
  g.rows.forEach((row, r) => {
    const tr = node("tr");
    row.forEach((cell, j) => {
      const td = node("td", g.rich[r][j] ? "" : cell);
      if (g.rich[r][j]) parasInto(td, g.rich[r][j].paras); // its headings, lists and links
      tr.append(td);
    });
    table.append(tr);
  });
  box.append(table);
}
// The text boxes of the page in reading order, with their sheets.
function boxesInOrder() {
  const out = [];
  sheets().forEach((list, s) => {
    for (const e of list)
      if (isText(e) && Array.isArray(e.points) && e.points.length) out.push({ e, s, b: bbox(e) });
  });
  return out.sort((p, q) => p.s - q.s || p.b.y0 - q.b.y0 || p.b.x0 - q.b.x0);
}
// Rebuilds the layer when the page, its layout or its elements changed.
export function syncReadableText() {
  const cur = view.cur,
    key = pageStateKey(cur);
  if (key === readable.key && cur === readable.cur && (!cur || cur.doc === readable.doc)) return;
  Object.assign(readable, { key, cur, doc: cur && cur.doc });
  const el = layer();
  el.replaceChildren();
  if (!cur) return;
  const k = view.scale;
  for (const { e, s, b } of boxesInOrder()) {
    const box = node("div");
    box.style.left = view.originX + b.x0 * k + "px";
    box.style.top = PAD + (view.sheetTops[s] + b.y0) * k + "px";
    box.style.width = Math.max(1, (b.x1 - b.x0) * k) + "px";
    box.style.height = Math.max(1, (b.y1 - b.y0) * k) + "px";
    const g = gridOf(e);
    if (g) tableInto(box, g);
    else parasInto(box, parasToDraw(e));
    if (box.childNodes.length) el.append(box);
  }
}
