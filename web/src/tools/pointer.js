import { afterChange } from "../changes.js";
import { bbox } from "../elements.js";
import { round2 } from "../helpers.js";
import { toPage } from "../layout.js";
import { finishParsing } from "../open.js";
import { requestLive } from "../render/live.js";
import { setHidden } from "../render/painters.js";
import { invalidate } from "../render/tiles.js";
import { selection, tools, touches, view } from "../state.js";
import { commitEditor, openEditor, startText } from "../textbox.js";
import { eraseAt } from "./eraser.js";
import { hitTest } from "./hit.js";
import { endStroke, extendStroke, startStroke } from "./pen.js";
import { dragSelect, endSelect, startSelect } from "./select.js";
import { clearSelection } from "./selection.js";
import { todoHit, toggleTodo } from "./todo.js";
import { viewport } from "../viewport.js";
import { movePinch, startPinch } from "../zoom.js";

/* ---------- pointer input ---------- */
export function pointFrom(ev, s) {
  const p = toPage(ev.clientX, ev.clientY, s);
  return { s: p.s, x: round2(p.x), y: round2(p.y) };
}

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
  if (tools.tool !== "eraser" && tools.tool !== "select") {
    commitEditor();
    const todo = todoHit(p);
    if (todo) {
      ev.preventDefault();
      toggleTodo(p.s, todo);
      return;
    }
  }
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
    startStroke(ev, p);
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
    extendStroke(
      tools.gesture,
      samples.map((e) => [pointFrom(e, tools.gesture.s), e]),
    );
  } else if (tools.gesture.erase) {
    for (const e of samples) {
      const p = pointFrom(e, tools.gesture.s);
      eraseAt(tools.gesture.last, p);
      tools.gesture.last = p;
    }
    tools.eraserAt = tools.gesture.last;
    requestLive();
  } else if (tools.gesture.move || tools.gesture.band || tools.gesture.resize || tools.gesture.widen) {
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
    endStroke(g);
  } else if (g.erase) {
    if (g.erase.length) {
      view.cur.undo.push(g.erase);
      view.cur.redo = [];
      afterChange([]);
    }
  } else if (g.move || g.band || g.resize || g.widen) {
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
  if (tools.gesture && (tools.gesture.move || tools.gesture.resize || tools.gesture.widen))
    for (const e of selection) {
      setHidden(e, false);
      invalidate(tools.selSheet, bbox(e));
    }
  tools.gesture = null;
  requestLive();
}
