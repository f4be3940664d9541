import { bbox, drawElement } from "../elements.js";
import { sheetTransform } from "../layout.js";
import { hidden, recent } from "./tiles.js";
import { settings } from "../settings.js";
import { painting, selection, tools, view } from "../state.js";
import { drawLasso } from "../tools/lasso.js";
import { resizable, scaled, selectionBox } from "../tools/selection.js";
import { drawWidthHandle, widthTarget } from "../tools/width.js";
import { lctx, live } from "../viewport.js";

/* ---------- live layer: stroke in progress, selection, rubber band ---------- */
export function requestLive() {
  if (!painting.liveFrame)
    painting.liveFrame = requestAnimationFrame(() => {
      painting.liveFrame = 0;
      renderLive();
    });
}
export function renderLive() {
  lctx.setTransform(1, 0, 0, 1, 0, 0);
  lctx.clearRect(0, 0, live.width, live.height);
  if (!view.cur) return;
  for (const [e, r] of recent) {
    if (hidden.has(e)) continue;
    sheetTransform(lctx, r.s);
    drawElement(lctx, e);
  }
  if (tools.gesture && tools.gesture.stroke) {
    live.style.mixBlendMode =
      tools.gesture.stroke.tip === "square" ? (view.dark ? "screen" : "multiply") : "normal";
    sheetTransform(lctx, tools.gesture.s);
    drawElement(lctx, tools.gesture.stroke, true);
  }
  if (selection.size) {
    const s = tools.selSheet;
    sheetTransform(lctx, s);
    const dx = tools.gesture && tools.gesture.move ? tools.gesture.dx : 0,
      dy = tools.gesture && tools.gesture.move ? tools.gesture.dy : 0;
    if (tools.gesture && tools.gesture.move) {
      lctx.save();
      lctx.translate(dx, dy);
      for (const e of selection) drawElement(lctx, e, true);
      lctx.restore();
    } else if (tools.gesture && tools.gesture.resize) {
      for (const e of selection)
        drawElement(lctx, scaled(e, tools.gesture.from.x0, tools.gesture.from.y0, tools.gesture.k), true);
    } else if (tools.gesture && tools.gesture.widen) {
      drawElement(lctx, tools.gesture.shown, true);
    }
    const b = tools.gesture && tools.gesture.widen ? bbox(tools.gesture.shown) : selectionBox();
    if (b) {
      const r =
        tools.gesture && tools.gesture.resize
          ? tools.gesture.box
          : { x0: b.x0 + dx, y0: b.y0 + dy, x1: b.x1 + dx, y1: b.y1 + dy };
      lctx.lineWidth = 1.5 / view.scale;
      lctx.setLineDash([6 / view.scale, 4 / view.scale]);
      lctx.strokeStyle = "#6a4cd6";
      lctx.strokeRect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
      lctx.setLineDash([]);
      if (resizable()) {
        const hs = 10 / view.scale;
        lctx.fillStyle = "#ffffff";
        lctx.fillRect(r.x1 - hs / 2, r.y1 - hs / 2, hs, hs);
        lctx.strokeRect(r.x1 - hs / 2, r.y1 - hs / 2, hs, hs);
      }
      if (widthTarget() && !(tools.gesture && (tools.gesture.move || tools.gesture.resize)))
        drawWidthHandle(lctx, r);
    }
  }
  if (tools.gesture && tools.gesture.band) {
    const g = tools.gesture;
    sheetTransform(lctx, g.s);
    lctx.fillStyle = "rgba(106,76,214,.08)";
    lctx.strokeStyle = "#6a4cd6";
    lctx.lineWidth = 1 / view.scale;
    const x = Math.min(g.x0, g.x1),
      y = Math.min(g.y0, g.y1);
    if (g.lasso) drawLasso(lctx, g.lasso);
    else {
      lctx.fillRect(x, y, Math.abs(g.x1 - g.x0), Math.abs(g.y1 - g.y0));
      lctx.strokeRect(x, y, Math.abs(g.x1 - g.x0), Math.abs(g.y1 - g.y0));
    }
  }
  if (tools.eraserAt && tools.tool === "eraser") {
    sheetTransform(lctx, tools.eraserAt.s);
    lctx.beginPath();
    lctx.arc(tools.eraserAt.x, tools.eraserAt.y, settings.eraser.size / 2, 0, Math.PI * 2);
    lctx.lineWidth = 1.2 / view.scale;
    lctx.strokeStyle = "rgba(60,60,80,.7)";
    lctx.stroke();
  }
}
