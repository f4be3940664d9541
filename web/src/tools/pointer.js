import { addElement, afterChange } from "../changes.js";
import { bbox } from "../elements.js";
import { clamp, round2 } from "../helpers.js";
import { toPage } from "../layout.js";
import { finishParsing } from "../open.js";
import { requestLive } from "../render/live.js";
import { setHidden } from "../render/painters.js";
import { invalidate } from "../render/tiles.js";
import { settings } from "../settings.js";
import { selection, tools, touches, view } from "../state.js";
import { commitEditor, openEditor, startText } from "../textbox.js";
import { eraseAt } from "./eraser.js";
import { hitTest } from "./hit.js";
import { dragSelect, endSelect, startSelect } from "./select.js";
import { clearSelection } from "./selection.js";
import { viewport } from "../viewport.js";
import { movePinch, startPinch } from "../zoom.js";

/* ---------- pointer input ---------- */
function pointFrom(ev, s) {
  const p = toPage(ev.clientX, ev.clientY, s);
  return { s: p.s, x: round2(p.x), y: round2(p.y) };
}
const pressureAt = (ev) => round2(clamp(+ev.pressure || 0, 0, 1));

viewport.addEventListener("pointerdown", (ev) => {
  finishParsing();
  if (!view.cur || view.cur.readOnly) return;
  if (ev.pointerType === "mouse" && ev.button !== 0) return;
  if (ev.pointerType === "touch") {
    touches.set(ev.pointerId, { x: ev.clientX, y: ev.clientY });
    if (touches.size === 2) {
      cancelGesture();
      startPinch();
      return;
    }
    if (touches.size > 2) return;
  }
  viewport.focus({ preventScroll: true });
  const p = pointFrom(ev);
  if (tools.tool === "text") {
    ev.preventDefault();
    startText(p);
    return;
  }
  commitEditor();
  try {
    viewport.setPointerCapture(ev.pointerId);
  } catch {
    /* synthetic pointers */
  }
  if (tools.tool === "pen" || tools.tool === "highlighter") {
    const conf = settings[tools.tool],
      hl = tools.tool === "highlighter";
    const stroke = {
      color: conf.color,
      opacity: hl ? 0.4 : 1,
      points: [{ x: p.x, y: p.y }],
      shape: "freehand",
      size: conf.size,
      smooth: true,
    };
    if (hl) stroke.tip = "square";
    tools.gesture = { id: ev.pointerId, s: p.s, stroke, pressure: !hl && ev.pointerType === "pen" };
    if (tools.gesture.pressure) stroke.points[0].p = pressureAt(ev);
    requestLive();
  } else if (tools.tool === "eraser") {
    tools.gesture = { id: ev.pointerId, s: p.s, erase: [], last: p };
    eraseAt(p, p);
  } else if (tools.tool === "select") {
    startSelect(ev, p);
  }
});

viewport.addEventListener("pointermove", (ev) => {
  if (ev.pointerType === "touch" && touches.has(ev.pointerId)) {
    touches.set(ev.pointerId, { x: ev.clientX, y: ev.clientY });
    if (tools.gesture && tools.gesture.pinch) {
      movePinch();
      return;
    }
  }
  if (!view.cur) return;
  if (tools.tool === "eraser" && !tools.gesture) {
    tools.eraserAt = pointFrom(ev);
    requestLive();
  }
  if (!tools.gesture || tools.gesture.id !== ev.pointerId) return;
  const events = ev.getCoalescedEvents ? ev.getCoalescedEvents() : [];
  const samples = events.length ? events : [ev];
  if (tools.gesture.stroke) {
    const pts = tools.gesture.stroke.points,
      minGap = 0.6 / view.scale;
    for (const e of samples) {
      const p = pointFrom(e, tools.gesture.s),
        last = pts[pts.length - 1];
      if (Math.hypot(p.x - last.x, p.y - last.y) >= minGap)
        pts.push(tools.gesture.pressure ? { x: p.x, y: p.y, p: pressureAt(e) } : { x: p.x, y: p.y });
    }
    requestLive();
  } else if (tools.gesture.erase) {
    for (const e of samples) {
      const p = pointFrom(e, tools.gesture.s);
      eraseAt(tools.gesture.last, p);
      tools.gesture.last = p;
    }
    tools.eraserAt = tools.gesture.last;
    requestLive();
  } else if (tools.gesture.move || tools.gesture.band || tools.gesture.resize) {
    dragSelect(pointFrom(ev, tools.gesture.s));
  }
});

const endPointer = (ev) => {
  touches.delete(ev.pointerId);
  if (!tools.gesture) return;
  if (tools.gesture.pinch) {
    if (touches.size < 2) tools.gesture = null;
    return;
  }
  if (tools.gesture.id !== ev.pointerId) return;
  const g = tools.gesture;
  tools.gesture = null;
  if (ev.type === "pointercancel" && g.stroke) {
    requestLive();
    return;
  }
  if (g.stroke) {
    if (g.stroke.points.length < 3) g.stroke.smooth = false;
    // A pen without pressure reports 0.5 throughout: its points keep no "p".
    if (g.pressure && g.stroke.points.every((q) => q.p === 0.5)) for (const q of g.stroke.points) delete q.p;
    addElement(g.s, g.stroke);
  } else if (g.erase) {
    if (g.erase.length) {
      view.cur.undo.push(g.erase);
      view.cur.redo = [];
      afterChange([]);
    }
  } else if (g.move || g.band || g.resize) {
    endSelect(g);
  }
  requestLive();
};
viewport.addEventListener("pointerup", endPointer);
viewport.addEventListener("pointercancel", endPointer);
viewport.addEventListener("dblclick", (ev) => {
  if (!view.cur || view.cur.readOnly || tools.tool !== "select") return;
  const p = pointFrom(ev),
    hit = hitTest(p.s, p.x, p.y, "text");
  if (hit) {
    clearSelection();
    openEditor(p.s, hit);
  }
});
viewport.addEventListener("pointerleave", () => {
  if (tools.eraserAt && !tools.gesture) {
    tools.eraserAt = null;
    requestLive();
  }
});

function cancelGesture() {
  if (tools.gesture && (tools.gesture.move || tools.gesture.resize))
    for (const e of selection) {
      setHidden(e, false);
      invalidate(tools.selSheet, bbox(e));
    }
  tools.gesture = null;
  requestLive();
}
