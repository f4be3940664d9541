import { commit } from "../changes.js";
import { isText } from "../elements.js";
import { parasOf, todoAt } from "../richtext.js";
import { sheets } from "../state.js";
import { layoutOf } from "../textdraw.js";
import { hitTest } from "./hit.js";

/* ---------- ticking a to-do: a click on its box ---------- */
// The to-do whose box is at page point p: { e, para } (the box, the paragraph's index), or null.
export function todoHit(p) {
  const e = hitTest(p.s, p.x, p.y, "text");
  if (!e || !isText(e) || !parasOf(e)) return null;
  const para = todoAt(layoutOf(e), p.x - e.points[0].x, p.y - e.points[0].y);
  return para < 0 ? null : { e, para };
}
// Ticks or unticks the to-do, as one change: "doneAt" tells when it was ticked.
export function toggleTodo(s, { e, para }) {
  const paras = e.paras.map((p, i) => {
    if (i !== para) return p;
    const tag = { ...p.tag, done: !p.tag.done };
    if (tag.done) tag.doneAt = new Date().toISOString();
    else delete tag.doneAt;
    return { ...p, tag };
  });
  const arr = sheets()[s];
  commit([{ s, i: arr.indexOf(e), before: e, after: { ...e, paras } }]);
}
