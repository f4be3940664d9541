import { $, el, toast } from "./dom.js";
import { bbox, drawElement, overlaps } from "./elements.js";
import { COLUMN_W, COLUMN_X, COLUMN_Y, SHEET_W } from "./geometry.js";
import { sheetHeight, sheets, view } from "./state.js";
import { commitEditor } from "./textbox.js";

/* =====================================================================
   Printing. The open page is printed as pictures, one per sheet
   of paper: the page's width of writing fills the paper's width, and a tall
   page goes on over as many sheets as it needs. They are drawn when printing
   starts (the print command, the browser's own Print, or print media) and
   dropped afterwards.
   ===================================================================== */
export const printing = {
  RATIO: 277 / 190, // the printable area of A4 with 10 mm margins, height over width
  PX: 1400, // picture width in pixels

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
  // One picture per sheet of paper.
  pictures() {
    const urls = [];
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
        for (const e of sheets()[s]) if (overlaps(bbox(e), clip)) drawElement(ctx, e);
        urls.push(c.toDataURL("image/png"));
      }
    }
    return urls;
  },
  prepare() {
    const box = $("printSheets");
    if (!view.cur) {
      box.replaceChildren();
      return;
    }
    commitEditor();
    box.replaceChildren(...printing.pictures().map((src, i) => el("img", { src, alt: `Sheet ${i + 1}` })));
  },
  clear() {
    $("printSheets").replaceChildren();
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
