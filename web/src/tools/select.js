import { commit } from "../changes.js";
import { bbox, overlaps } from "../elements.js";
import { clamp } from "../helpers.js";
import { requestLive } from "../render/live.js";
import { setHidden } from "../render/painters.js";
import { invalidate } from "../render/tiles.js";
import { settings } from "../settings.js";
import { selection, sheets, tools, view } from "../state.js";
import { hitTest } from "./hit.js";
import { extendLasso, lassoPicks, newLasso } from "./lasso.js";
import { clearSelection, moved, resizable, scaled, select, selectionBox } from "./selection.js";
import { onWidthHandle, widened, widthAt, widthTarget } from "./width.js";

/* ---------- select: click, rubber band, move, resize, set a text box's width ---------- */
export function startSelect(ev, p) {
  const target = p.s === tools.selSheet && widthTarget();
  if (target && onWidthHandle(target, p)) {
    tools.gesture = { id: ev.pointerId, s: p.s, widen: true, e: target, shown: target };
    setHidden(target, true);
    invalidate(p.s, bbox(target));
    return;
  }
  const box = selectionBox();
  if (box && p.s === tools.selSheet && resizable()) {
    const hs = 12 / view.scale;
    if (Math.abs(p.x - box.x1) < hs && Math.abs(p.y - box.y1) < hs) {
      tools.gesture = { id: ev.pointerId, s: p.s, resize: true, from: box, box: { ...box }, k: 1 };
      for (const e of selection) {
        setHidden(e, true);
        invalidate(p.s, bbox(e));
      }
      return;
    }
  }
  const hit = hitTest(p.s, p.x, p.y);
  const inside =
    box && p.s === tools.selSheet && p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1;
  if (hit || inside) {
    if (hit && !selection.has(hit)) select([hit], p.s, ev.shiftKey);
    tools.gesture = { id: ev.pointerId, s: tools.selSheet, move: true, x0: p.x, y0: p.y, dx: 0, dy: 0 };
    for (const e of selection) setHidden(e, true);
    for (const e of selection) invalidate(tools.selSheet, bbox(e));
  } else {
    if (!ev.shiftKey) clearSelection();
    tools.gesture = {
      id: ev.pointerId,
      s: p.s,
      band: true,
      x0: p.x,
      y0: p.y,
      x1: p.x,
      y1: p.y,
      lasso: settings.selectLasso ? newLasso(p) : null,
    };
  }
}
export function dragSelect(p) {
  const g = tools.gesture;
  if (g.move) {
    g.dx = p.x - g.x0;
    g.dy = p.y - g.y0;
  } else if (g.band) {
    g.x1 = p.x;
    g.y1 = p.y;
    if (g.lasso) extendLasso(g.lasso, p);
  } else if (g.widen) {
    g.shown = widened(g.e, widthAt(g.e, p.x));
  } else if (g.resize) {
    // One scale for both sides, from the top-left corner: the handle's farther move wins.
    const f = g.from,
      w = Math.max(1, f.x1 - f.x0),
      h = Math.max(1, f.y1 - f.y0);
    g.k = clamp(Math.max((p.x - f.x0) / w, (p.y - f.y0) / h), 20 / Math.max(w, h), 20);
    g.box = { x0: f.x0, y0: f.y0, x1: f.x0 + w * g.k, y1: f.y0 + h * g.k };
  }
  requestLive();
}
export function endSelect(g) {
  if (g.band) {
    if (g.lasso) {
      if (g.lasso.length >= 3) select(lassoPicks(g.lasso, sheets()[g.s]), g.s, true);
      return;
    }
    const area = {
      x0: Math.min(g.x0, g.x1),
      y0: Math.min(g.y0, g.y1),
      x1: Math.max(g.x0, g.x1),
      y1: Math.max(g.y0, g.y1),
    };
    if (area.x1 - area.x0 < 2 && area.y1 - area.y0 < 2) return;
    select(
      sheets()[g.s].filter((e) => !e.bg && overlaps(bbox(e), area)),
      g.s,
      true,
    );
  } else if (g.move) {
    for (const e of selection) setHidden(e, false);
    const arr = sheets()[tools.selSheet];
    if (Math.abs(g.dx) < 0.5 && Math.abs(g.dy) < 0.5) {
      for (const e of selection) invalidate(tools.selSheet, bbox(e));
      return;
    }
    const changes = [],
      next = [];
    for (const e of selection) {
      const i = arr.indexOf(e);
      if (i < 0) continue;
      const after = moved(e, g.dx, g.dy);
      changes.push({ s: tools.selSheet, i, before: e, after });
      next.push(after);
    }
    commit(changes);
    select(next, tools.selSheet);
  } else if (g.widen) {
    setHidden(g.e, false);
    invalidate(g.s, bbox(g.e));
    const i = sheets()[g.s].indexOf(g.e);
    if (i < 0 || g.shown === g.e || bbox(g.shown).x1 === bbox(g.e).x1) return;
    commit([{ s: g.s, i, before: g.e, after: g.shown }]);
    select([g.shown], g.s);
  } else if (g.resize) {
    for (const e of selection) {
      setHidden(e, false);
      invalidate(g.s, bbox(e));
    }
    if (Math.abs(g.k - 1) < 0.001) return;
    const arr = sheets()[g.s],
      changes = [],
      next = [];
    for (const e of selection) {
      const i = arr.indexOf(e);
      if (i < 0) continue;
      const after = scaled(e, g.from.x0, g.from.y0, g.k);
      changes.push({ s: g.s, i, before: e, after });
      next.push(after);
    }
    commit(changes);
    select(next, g.s);
  }
}
