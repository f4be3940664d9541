import { safeHref } from "../links.js";
import { cleanRuns, parasText } from "../richtext.js";
import { hexOf } from "./richdom.js";

/* =====================================================================
   What a paste into the text editor brings: plain text always; from HTML
   only bold, italic, underline, strike-through, links and lists. The HTML
   is parsed into a document of its own (nothing in it runs or loads) and
   walked for its text and those formats: its nodes never enter the page.
   ===================================================================== */
const SKIP = new Set([
  "SCRIPT",
  "STYLE",
  "NOSCRIPT",
  "TEMPLATE",
  "HEAD",
  "TITLE",
  "IFRAME",
  "OBJECT",
  "EMBED",
  "SVG",
  "MATH",
  "IMG",
  "VIDEO",
  "AUDIO",
  "CANVAS",
  "SELECT",
  "TEXTAREA",
  "BUTTON",
]);
const BLOCKS = new Set([
  "P",
  "DIV",
  "LI",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "BLOCKQUOTE",
  "PRE",
  "TR",
  "DT",
  "DD",
  "SECTION",
  "ARTICLE",
  "HEADER",
  "FOOTER",
  "TABLE",
  "UL",
  "OL",
]);
const FLAGS = { B: "b", STRONG: "b", I: "i", EM: "i", U: "u", S: "s", STRIKE: "s", DEL: "s" };

// The paragraphs of the clipboard's data.
export function pastedParas(data) {
  const html = data.getData("text/html");
  if (html) {
    const paras = htmlParas(new DOMParser().parseFromString(html, "text/html").body);
    if (paras.some((p) => p.runs.length)) return paras;
  }
  return textParas(data.getData("text/plain"));
}
export const textParas = (text) =>
  String(text || "")
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .map((t) => ({ runs: t ? [{ t }] : [] }));

// The formats element e gives its text, from its tag and its inline style.
function formatOf(e, f) {
  const out = { ...f };
  if (FLAGS[e.nodeName]) out[FLAGS[e.nodeName]] = true;
  const st = e.style;
  if (st) {
    if (st.fontWeight) out.b = st.fontWeight === "bold" || +st.fontWeight >= 600;
    if (st.fontStyle) out.i = st.fontStyle === "italic";
    const deco = st.textDecorationLine || st.textDecoration || "";
    if (/underline/.test(deco)) out.u = true;
    if (/line-through/.test(deco)) out.s = true;
  }
  if (e.nodeName === "A") {
    const href = safeHref(e.getAttribute("href"));
    if (href) out.href = href;
  }
  return out;
}
function htmlParas(body) {
  const paras = [];
  let cur = null;
  const para = (props = {}) => {
    cur = { ...props, runs: [] };
    paras.push(cur);
  };
  const walk = (node, f, lists) => {
    for (const c of node.childNodes) {
      if (c.nodeType === 3) {
        const t = c.data.replace(/\s+/g, " ");
        if (!t.trim() && !cur) continue;
        if (!cur) para();
        cur.runs.push({ ...f, t });
      } else if (c.nodeType !== 1 || SKIP.has(c.nodeName)) continue;
      else if (c.nodeName === "BR") para();
      else if (BLOCKS.has(c.nodeName)) {
        const inner = c.nodeName === "UL" || c.nodeName === "OL" ? [...lists, c.nodeName] : lists;
        if (c.nodeName === "LI" && lists.length)
          para({
            list:
              lists[lists.length - 1] === "OL"
                ? { type: "number", format: "1." }
                : { type: "bullet", glyph: "•" },
            ...(lists.length > 1 ? { indent: lists.length - 1 } : {}),
          });
        else cur = null;
        walk(c, formatOf(c, f), inner);
        cur = null;
      } else walk(c, formatOf(c, f), lists);
    }
  };
  walk(body, {}, []);
  for (const p of paras) {
    p.runs = cleanRuns(p.runs);
    const first = p.runs[0],
      last = p.runs[p.runs.length - 1];
    if (first) first.t = first.t.replace(/^ +/, "");
    if (last) last.t = last.t.replace(/ +$/, "");
    p.runs = cleanRuns(p.runs);
  }
  return paras.filter((p, i) => p.runs.length || p.list || (i > 0 && i < paras.length - 1));
}

// The first table of pasted HTML as { cells, shade, cellParas } (each cell's text, its
// paragraphs joined with line feeds; its background colour, or null; its paragraphs with the
// formats a paste keeps), or null when it holds none. Parsed as pastedParas parses: nothing
// in it runs or loads.
export function pastedTable(html) {
  if (!html || !/<table/i.test(html)) return null;
  const table = new DOMParser().parseFromString(html, "text/html").querySelector("table");
  if (!table || !table.rows.length) return null;
  const rows = [...table.rows].map((tr) => [...tr.cells]).filter((r) => r.length);
  if (!rows.length) return null;
  const cellParas = rows.map((r) => r.map(htmlParas));
  return {
    cells: cellParas.map((r) => r.map(parasText)),
    cellParas: cellParas.map((r) => r.map((p) => (p.length ? p : null))),
    shade: rows.map((r) =>
      r.map((td) => hexOf(td.style.backgroundColor) || hexOf(td.getAttribute("bgcolor"))),
    ),
  };
}
