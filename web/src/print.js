import { $, toast } from "./dom.js";
import { bbox, drawElement, gridOf, isText, overlaps } from "./elements.js";
import { COLUMN_W, COLUMN_X, COLUMN_Y, FONT, LINE, SHEET_W, TEXT_PAD } from "./geometry.js";
import { isRich, tagGlyph } from "./richtext.js";
import { layoutOf } from "./textdraw.js";
import { baseName } from "./helpers.js";
import { sheetHeight, sheets, view } from "./state.js";
import { commitEditor } from "./textbox.js";

/* =====================================================================
   Printing. The open page is printed one sheet of paper at a time: the
   page's width of writing fills the paper's width, and a tall page goes on
   over as many sheets as it needs. A sheet is a picture of the ink, tables
   and pictures with the text boxes over it as real text (selectable and
   searchable in a printed PDF). They are made when printing starts (the
   print command, the browser's own Print, or print media) and dropped
   afterwards; the document's title is the page's meanwhile.
   ===================================================================== */
export const printing = {
  RATIO: 277 / 190, // the printable area of A4 with 10 mm margins, height over width
  PX: 1400, // picture width in pixels
  title: null, // the window's title while a page's stands in for it

  // The part of sheet s that is printed: the writing column and all content, in page units.
  area(s) {
    let x0 = COLUMN_X,
      x1 = COLUMN_X + COLUMN_W,
      y0 = COLUMN_Y,
      y1 = COLUMN_Y;
    for (const e of sheets()[s]) {
      if (!Array.isArray(e.points) || !e.points.length) continue;
      const b = bbox(e);
      x0 = Math.min(x0, b.x0 - 30);
      x1 = Math.max(x1, b.x1 + 30);
      y0 = Math.min(y0, b.y0 - 30);
      y1 = Math.max(y1, b.y1 + 30);
    }
    x0 = Math.max(0, x0);
    x1 = Math.min(SHEET_W, x1);
    y0 = Math.max(0, y0);
    const slice = (x1 - x0) * printing.RATIO;
    return { x0, x1, y0, y1: Math.min(Math.max(y1, y0 + slice), Math.max(sheetHeight(s), y1)), slice };
  },
  // One sheet of paper at a time: { src, s, top, a } (the picture, the page sheet, the
  // top of the slice it shows, and the sheet's printed area).
  pictures() {
    const out = [];
    for (let s = 0; s < sheets().length; s++) {
      const a = printing.area(s),
        k = printing.PX / (a.x1 - a.x0);
      for (let top = a.y0; top < a.y1 - 1; top += a.slice) {
        const c = document.createElement("canvas");
        c.width = printing.PX;
        c.height = Math.round(a.slice * k);
        const ctx = c.getContext("2d");
        ctx.fillStyle = "#ffffff";
        ctx.fillRect(0, 0, c.width, c.height);
        ctx.setTransform(k, 0, 0, k, -a.x0 * k, -top * k);
        const clip = { x0: a.x0, y0: top, x1: a.x1, y1: top + a.slice };
        for (const e of sheets()[s]) if (overlaps(bbox(e), clip) && !asText(e)) drawElement(ctx, e);
        out.push({ src: c.toDataURL("image/png"), s, top, a });
      }
    }
    return out;
  },
  // A sheet of paper, drawn to fit the paper: its picture and, over it, the text boxes
  // whose top is on it, in the picture's own units (the page's).
  sheet({ src, s, top, a }) {
    const svg = svgEl("svg", {
      class: "print-sheet",
      viewBox: `${a.x0} ${top} ${a.x1 - a.x0} ${a.slice}`,
      width: printing.PX,
      height: Math.round(a.slice * (printing.PX / (a.x1 - a.x0))),
    });
    svg.append(svgEl("image", { href: src, x: a.x0, y: top, width: a.x1 - a.x0, height: a.slice }));
    for (const e of sheets()[s]) {
      const y0 = bbox(e).y0 + 2;
      if (asText(e) && y0 >= top && y0 < top + a.slice) svg.append(printedText(e));
    }
    return svg;
  },
  prepare() {
    const box = $("printSheets");
    if (!view.cur) {
      box.replaceChildren();
      return;
    }
    commitEditor();
    box.replaceChildren(...printing.pictures().map(printing.sheet));
    if (printing.title === null) printing.title = document.title;
    document.title = baseName(view.cur.file);
  },
  clear() {
    $("printSheets").replaceChildren();
    if (printing.title !== null) document.title = printing.title;
    printing.title = null;
  },
  print() {
    if (!view.cur) {
      toast("Open a page to print it.");
      return;
    }
    printing.prepare();
    window.print();
  },
};
addEventListener("beforeprint", printing.prepare);
addEventListener("afterprint", printing.clear);
matchMedia("print").addEventListener("change", (m) => {
  if (m.matches) printing.prepare();
  else printing.clear();
});
$("printBtn").addEventListener("click", printing.print);

// Plain and rich text boxes print as text; tables and everything else as the picture.
const asText = (e) => isText(e) && !gridOf(e) && Array.isArray(e.points) && e.points.length > 0;
const SVG = "http://www.w3.org/2000/svg";
function svgEl(tag, attrs, text) {
  const n = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) n.setAttribute(k, String(v));
  if (text !== undefined) n.textContent = text;
  return n;
}
// Text box e as SVG text where the canvas would draw it: its lines' runs in their fonts
// and colours, with their highlights, lines and list markers.
function printedText(e) {
  const g = svgEl("g", { opacity: e.opacity == null ? 1 : +e.opacity }),
    x0 = e.points[0].x,
    y0 = e.points[0].y,
    color = e.color || "#1a1a2e";
  const rect = (x, y, w, h, fill) => g.append(svgEl("rect", { x, y, width: w, height: h, fill }));
  const text = (t, x, y, font, fill) =>
    g.append(svgEl("text", { x, y, fill, style: `font:${font};white-space:pre` }, t));
  if (!isRich(e)) {
    const size = +e.fontSize || 33;
    String(e.text || "")
      .split("\n")
      .forEach((t, i) =>
        text(
          t,
          x0 + TEXT_PAD,
          y0 + TEXT_PAD + (i + 0.5) * size * LINE + size * 0.35,
          `${size}px ${FONT}`,
          color,
        ),
      );
    return g;
  }
  const lay = layoutOf(e);
  for (const bar of lay.bars) rect(x0 + bar.x, y0 + bar.top, 4, bar.bottom - bar.top, "#9aa0b4");
  for (const line of lay.lines)
    for (const it of line.items) {
      const st = it.st,
        x = x0 + line.x + it.x,
        y = y0 + line.base + st.shift,
        fill = st.color || color,
        thick = Math.max(1, st.size / 16);
      if (st.mark) rect(x, y0 + line.top, it.w, line.h, st.mark);
      text(it.t, x, y, st.font, fill);
      if (st.u) rect(x, y + st.size * 0.12, it.w, thick, fill);
      if (st.s) rect(x, y - st.size * 0.3, it.w, thick, fill);
    }
  for (const m of lay.markers) {
    const glyph = m.label || tagGlyph(m.tag);
    text(glyph, x0 + m.x, y0 + m.base, m.font || `${m.size}px ${FONT}`, color);
  }
  return g;
}
