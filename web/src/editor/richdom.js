import { INDENT_STEP, MONO, STYLES, cleanRuns, listLabels, tagGlyph } from "../richtext.js";
import { paraDivs } from "./window.js";

/* =====================================================================
   The text editor's content: one <div> a paragraph (its "style", "align",
   "indent", "list" and "tag" in data attributes), runs as formatting
   elements around text. Built from a box's paragraphs as DOM nodes (never
   markup from the data) and read back into paragraphs.
   ===================================================================== */
const HEX = /^#[0-9a-f]{6}$/i;
const FLAG_TAGS = { b: "B", i: "I", u: "U", s: "S", sub: "SUB", sup: "SUP" };
const TAG_FLAGS = {
  B: "b",
  STRONG: "b",
  I: "i",
  EM: "i",
  U: "u",
  S: "s",
  STRIKE: "s",
  DEL: "s",
  SUB: "sub",
  SUP: "sup",
};
const PARA_KEYS = ["runs", "style", "align", "indent", "list", "tag"];

// The nodes of a run: its text (a line feed as <br>) inside its formatting.
export function runNodes(run) {
  const parts = run.t
    .split("\n")
    .flatMap((t, i) =>
      (i ? [document.createElement("br")] : []).concat(t ? [document.createTextNode(t)] : []),
    );
  let node = document.createDocumentFragment();
  node.append(...parts);
  for (const [k, tag] of Object.entries(FLAG_TAGS))
    if (run[k]) {
      const e = document.createElement(tag);
      e.append(node);
      node = e;
    }
  const span = document.createElement("span");
  if (typeof run.font === "string" && run.font) {
    span.dataset.font = run.font;
    span.style.fontFamily = `"${run.font.replace(/["\\]/g, "")}"`;
  }
  if (+run.size > 0) {
    span.dataset.size = String(+run.size);
    span.style.fontSize = `calc(var(--s) * ${+run.size}px)`;
  }
  if (HEX.test(run.color)) span.style.color = span.dataset.color = run.color;
  if (HEX.test(run.mark)) span.style.backgroundColor = span.dataset.mark = run.mark;
  if (typeof run.href === "string" && run.href) {
    span.dataset.href = run.href;
    span.className = "link";
  }
  if (!Object.keys(span.dataset).length) return node;
  span.append(node);
  return span;
}

// A paragraph's element.
export function paraNode(para = { runs: [] }) {
  const div = document.createElement("div");
  setProps(div, para);
  div.extra = Object.fromEntries(Object.entries(para).filter(([k]) => !PARA_KEYS.includes(k)));
  for (const run of para.runs) div.append(runNodes(run));
  if (!div.firstChild) div.append(document.createElement("br"));
  return div;
}
// The paragraph keys an element holds (all but its runs).
export function propsOf(div) {
  const d = div.dataset || {},
    out = {};
  const json = (v) => {
    try {
      const o = JSON.parse(v);
      return o && typeof o === "object" ? o : null;
    } catch {
      return null;
    }
  };
  if (d.style && d.style !== "p") out.style = d.style;
  if (d.align && d.align !== "left") out.align = d.align;
  if (+d.indent > 0) out.indent = +d.indent;
  if (d.list && json(d.list)) out.list = json(d.list);
  if (d.tag && json(d.tag)) out.tag = json(d.tag);
  return out;
}
export function setProps(div, p) {
  for (const k of ["style", "align"])
    if (typeof p[k] === "string" && p[k]) div.dataset[k] = p[k];
    else delete div.dataset[k];
  if (Number.isInteger(p.indent) && p.indent > 0) div.dataset.indent = String(p.indent);
  else delete div.dataset.indent;
  for (const k of ["list", "tag"])
    if (p[k] && typeof p[k] === "object") div.dataset[k] = JSON.stringify(p[k]);
    else delete div.dataset[k];
}

// How an element formats the text inside it, as run keys.
function formatOf(e) {
  const f = {};
  if (TAG_FLAGS[e.nodeName]) f[TAG_FLAGS[e.nodeName]] = true;
  const d = e.dataset || {};
  if (d.font) f.font = d.font;
  if (+d.size > 0) f.size = +d.size;
  if (HEX.test(d.color)) f.color = d.color;
  if (HEX.test(d.mark)) f.mark = d.mark;
  if (d.href) f.href = d.href;
  const bg = e.style && hexOf(e.style.backgroundColor);
  if (bg && !d.mark) f.mark = bg;
  if (e.style && e.style.backgroundColor === "transparent") f.mark = false;
  return f;
}
// "#rrggbb" of a CSS colour written as rgb(), or null.
export function hexOf(css) {
  const m = /^rgba?\((\d+),\s*(\d+),\s*(\d+)(?:,\s*([\d.]+))?\)$/.exec(css || "");
  if (!m || m[4] === "0") return HEX.test(css) ? css.toLowerCase() : null;
  return "#" + [m[1], m[2], m[3]].map((v) => (+v).toString(16).padStart(2, "0")).join("");
}
const isBlock = (n) => n.nodeName === "DIV" || n.nodeName === "P";

// The editor's paragraphs: each <div> one; text outside them (as an edit may leave it)
// makes paragraphs of its own. A <br> ending a paragraph only holds its place.
export function readParas(root) {
  const paras = [];
  let cur = null;
  const start = (div) => {
    cur = { ...(div ? { ...div.extra, ...propsOf(div) } : {}), runs: [] };
    paras.push(cur);
  };
  const walk = (node, fmt) => {
    for (const c of node.childNodes) {
      if (c.nodeType === 3) {
        if (!cur) start(null);
        cur.runs.push({ ...fmt, t: c.data });
      } else if (c.nodeName === "BR") {
        if (!cur) start(null);
        cur.runs.push({ ...fmt, t: "\n", br: true });
      } else if (isBlock(c)) {
        end();
        start(c);
        walk(c, {});
        end();
      } else if (c.nodeType === 1) walk(c, { ...fmt, ...formatOf(c) });
    }
  };
  const end = () => {
    if (cur && cur.runs.length && cur.runs[cur.runs.length - 1].br) cur.runs.pop();
    if (cur) cur.runs = cleanRuns(cur.runs);
    cur = null;
  };
  walk(root, {});
  end();
  return paras.length ? paras : [{ runs: [] }];
}

// What markParas knows of each paragraph element: { props, look } (look: what it last wrote).
const known = new WeakMap();
// Each editor's pending changes to its paragraphs: elements added or removed, and their
// paragraph keys set, as a MutationObserver saw them since the last markParas.
const watched = new WeakMap();
const KEY_ATTRS = ["data-style", "data-align", "data-indent", "data-list", "data-tag"];

function watch(root) {
  const w = { pending: [], observer: null };
  w.observer = new MutationObserver((recs) => w.pending.push(...recs));
  w.observer.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: KEY_ATTRS });
  watched.set(root, w);
  return w;
}
// Forgets what is known of the paragraphs that changed; whether any did.
function takeChanges(root) {
  const w = watched.get(root) || watch(root);
  const recs = w.pending.concat(w.observer.takeRecords());
  w.pending = [];
  let changed = false;
  for (const r of recs)
    if (r.type === "attributes") {
      known.delete(r.target);
      changed = true;
    } else if (r.target === root) {
      // A paragraph put back (an undo) may have changed while out of the editor.
      r.addedNodes.forEach((n) => known.delete(n));
      changed = true;
    }
  return changed;
}

// Shows each paragraph's style, indent and marker (a list's glyph or number, a tag's symbol).
// Only paragraphs added or given other keys since the last call are read again, and only
// those whose look changes are written: typing within a paragraph costs nothing here.
export function markParas(root) {
  const first = !watched.has(root);
  if (!takeChanges(root) && !first) return;
  const divs = paraDivs(root).filter(isBlock);
  const props = divs.map((div) => {
    if (!known.has(div)) known.set(div, { props: propsOf(div), look: "" });
    return known.get(div).props;
  });
  const labels = listLabels(props.map((p) => ({ ...p, runs: [] })));
  divs.forEach((div, i) => markPara(div, props[i], labels[i]));
}
function markPara(div, p, label) {
  const st = STYLES[p.style] || STYLES.p,
    tag = p.tag;
  const glyph = tag ? tagGlyph(tag) : "";
  const gutter = (label ? 1.4 : 0) + (tag ? 1.3 : 0),
    quote = p.style === "quote" ? 28 : 0;
  const marker = [glyph, label].filter(Boolean).join(" ");
  const look = JSON.stringify([marker, gutter, p.indent, quote, p.style, p.align]);
  const k = known.get(div);
  if (k.look === look) return;
  k.look = look;
  div.dataset.marker = marker;
  div.style.setProperty("--gut", gutter + "em");
  div.style.paddingLeft = `calc(var(--s) * ${(p.indent || 0) * INDENT_STEP + quote}px + ${gutter}em)`;
  div.style.fontSize = st.k + "em";
  div.style.fontWeight = st.b ? "bold" : "";
  div.style.fontStyle = st.i ? "italic" : "";
  div.style.fontFamily = st.mono ? MONO : "";
  div.style.textAlign = p.align || "";
  div.classList.toggle("quote", !!quote);
}
