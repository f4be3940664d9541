import { layoutText, tagGlyph } from "./richtext.js";

/* =====================================================================
   Drawing a rich text box from its layout (richtext.js), in the window
   and in the painters alike.
   ===================================================================== */
const layouts = new WeakMap();
// Text widths as canvas context ctx measures them.
const measureWith = (ctx) => (t, font) => {
  ctx.font = font;
  return ctx.measureText(t).width;
};
let measure = null; // with a context of its own, in the window and a painter alike
// The width of text t in CSS font `font`.
export function measureText(t, font) {
  measure ||= measureWith(new OffscreenCanvas(1, 1).getContext("2d"));
  return measure(t, font);
}
// The layout of text box e (kept: an element is never changed in place).
export function layoutOf(e) {
  let lay = layouts.get(e);
  if (!lay) {
    lay = layoutText(e, measureText);
    layouts.set(e, lay);
  }
  return lay;
}

// Draws text box e at its corner, its colours shown through ink(color).
export function drawRichText(ctx, e, ink) {
  const lay = layoutOf(e),
    x0 = e.points[0].x,
    y0 = e.points[0].y,
    color = e.color || "#1a1a2e";
  ctx.textBaseline = "alphabetic";
  for (const bar of lay.bars) {
    ctx.fillStyle = "#9aa0b4";
    ctx.fillRect(x0 + bar.x, y0 + bar.top, 4, bar.bottom - bar.top);
  }
  for (const line of lay.lines)
    for (const it of line.items) {
      const st = it.st,
        x = x0 + line.x + it.x,
        y = y0 + line.base + st.shift;
      if (st.mark) {
        ctx.fillStyle = st.mark;
        ctx.fillRect(x, y0 + line.top, it.w, line.h);
      }
      ctx.fillStyle = ctx.strokeStyle = ink(st.color || color);
      ctx.font = st.font;
      ctx.fillText(it.t, x, y);
      if (st.u) ctx.fillRect(x, y + st.size * 0.12, it.w, Math.max(1, st.size / 16));
      if (st.s) ctx.fillRect(x, y - st.size * 0.3, it.w, Math.max(1, st.size / 16));
    }
  for (const m of lay.markers) drawMarker(ctx, m, x0, y0, ink(color));
}

const TAG_COLORS = { important: "#e8a200", question: "#7a4fd0", tag: "#2f8f5b" };
function drawMarker(ctx, m, x0, y0, color) {
  const x = x0 + m.x,
    s = m.size;
  if (m.label) {
    ctx.fillStyle = color;
    ctx.font = m.font;
    ctx.fillText(m.label, x, y0 + m.base);
    return;
  }
  const cy = y0 + m.mid,
    r = s * 0.55;
  ctx.lineWidth = Math.max(1, s / 14);
  if (m.tag.type === "todo") {
    ctx.strokeStyle = color;
    ctx.strokeRect(x + r * 0.15, cy - r * 0.85, r * 1.7, r * 1.7);
    if (m.tag.done) {
      ctx.strokeStyle = "#2f8f5b";
      ctx.lineWidth = Math.max(1.5, s / 9);
      ctx.beginPath();
      ctx.moveTo(x + r * 0.45, cy);
      ctx.lineTo(x + r * 0.9, cy + r * 0.45);
      ctx.lineTo(x + r * 1.6, cy - r * 0.6);
      ctx.stroke();
    }
    return;
  }
  ctx.fillStyle =
    TAG_COLORS[{ 13: "important", 15: "question" }[m.tag.shape] || m.tag.type] || TAG_COLORS.tag;
  ctx.font = `bold ${s * 0.9}px sans-serif`;
  ctx.textBaseline = "middle";
  ctx.fillText(tagGlyph(m.tag), x, cy);
  ctx.textBaseline = "alphabetic";
}
