import { addElement, commit } from "./changes.js";
import { el } from "./dom.js";
import { bbox } from "./elements.js";
import { COLUMN_X, FONT, LINE, PAD, SHEET_W, TEXT_PAD } from "./geometry.js";
import { clamp, round2 } from "./helpers.js";
import { toPage } from "./layout.js";
import { setHidden } from "./render/painters.js";
import { invalidate } from "./render/tiles.js";
import { settings } from "./settings.js";
import { sheetHeight, sheets, tools, view } from "./state.js";
import { isRich } from "./richtext.js";
import { layoutOf } from "./textdraw.js";
import { hitTest } from "./tools/hit.js";
import { measureCtx, sizer, viewport } from "./viewport.js";

/* =====================================================================
   Text boxes: a textarea over the page while typing
   ===================================================================== */
export function startText(p) {
  const hit = hitTest(p.s, p.x, p.y, "text");
  commitEditor();
  if (hit) openEditor(p.s, hit);
  else openEditor(p.s, null, p.x, p.y - (settings.text.size * LINE) / 2 - TEXT_PAD);
}
export function openEditor(s, existing, x, y) {
  const conf = settings.text;
  const ta = el("textarea", { id: "textEditor", "aria-label": "Text box", spellcheck: "true" });
  tools.editing = {
    s,
    el: existing,
    ta,
    x: existing ? existing.points[0].x : round2(x),
    y: existing ? existing.points[0].y : round2(Math.max(0, y)),
    fontSize: existing ? +existing.fontSize || 33 : conf.size,
    color: existing ? existing.color || "#1a1a2e" : conf.color,
  };
  if (existing) {
    setHidden(existing, true);
    invalidate(s, bbox(existing));
    ta.value = existing.text || "";
  }
  ta.addEventListener("input", sizeEditor);
  ta.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      commitEditor();
      viewport.focus();
    }
    e.stopPropagation();
  });
  ta.addEventListener("blur", () =>
    setTimeout(() => {
      if (tools.editing && tools.editing.ta === ta && document.activeElement !== ta) commitEditor();
    }, 0),
  );
  sizer.append(ta);
  positionEditor();
  ta.focus({ preventScroll: true });
  setTimeout(() => {
    if (tools.editing && tools.editing.ta === ta && document.activeElement !== ta)
      ta.focus({ preventScroll: true });
  }, 0);
}
export function positionEditor() {
  if (!tools.editing) return;
  const { ta, s, x, y, fontSize, color } = tools.editing;
  ta.style.left = view.originX + x * view.scale - 1 + "px";
  ta.style.top = PAD + (view.sheetTops[s] + y) * view.scale - 1 + "px";
  ta.style.font = `${fontSize * view.scale}px/${LINE} ${FONT}`;
  ta.style.padding = TEXT_PAD * view.scale + "px";
  ta.style.color = color;
  sizeEditor();
}
export function sizeEditor() {
  const ta = tools.editing.ta;
  ta.style.width = "0px";
  ta.style.height = "0px";
  ta.style.width = Math.max(ta.scrollWidth + 2, 60 * view.scale + 40) + "px";
  ta.style.height = ta.scrollHeight + 2 + "px";
}
// A text box of the text, sized to it; `rich` may give its "paras" and "wrapW".
export function textElement(text, x, y, fontSize, color, rich = {}) {
  const { boxW, boxH } = boxSize({ text, fontSize, ...rich });
  return {
    boxH,
    boxW,
    color,
    fontSize,
    opacity: 1,
    points: [
      { x, y },
      { x: round2(x + boxW), y },
      { x: round2(x + boxW), y: round2(y + boxH) },
      { x, y: round2(y + boxH) },
    ],
    size: 1,
    smooth: false,
    text,
    ...rich,
  };
}
function boxSize(e) {
  if (isRich(e)) return layoutOf(e);
  measureCtx.font = `${e.fontSize}px ${FONT}`;
  const lines = e.text.split("\n");
  const w = Math.max(...lines.map((l) => measureCtx.measureText(l).width));
  return {
    boxW: Math.ceil(w) + 2 * TEXT_PAD,
    boxH: Math.ceil(lines.length * e.fontSize * LINE) + 2 * TEXT_PAD,
  };
}
// Where a text box opened from the keyboard goes: below the last text box written,
// or else near the top-left corner of what is in view.
export function caretPoint() {
  if (view.caret && view.caret.s < sheets().length) return view.caret;
  const r = viewport.getBoundingClientRect();
  const p = toPage(r.left + 40, r.top + 40);
  return {
    s: p.s,
    x: round2(clamp(Math.max(p.x, COLUMN_X + 120), 0, SHEET_W - 400)),
    y: round2(clamp(p.y, 0, sheetHeight(p.s) - 200)),
  };
}
export function commitEditor() {
  if (!tools.editing) return;
  const { ta, s, el: old, x, y, fontSize, color } = tools.editing;
  tools.editing = null;
  ta.remove();
  const text = ta.value.replace(/[\s]+$/, "");
  if (text && view.cur)
    view.caret = {
      s,
      x,
      y: round2(y + Math.ceil(text.split("\n").length * fontSize * LINE) + 2 * TEXT_PAD + fontSize / 2),
    };
  if (old) {
    setHidden(old, false);
    invalidate(s, bbox(old));
  }
  if (!view.cur) return;
  const arr = sheets()[s];
  if (old) {
    const i = arr.indexOf(old);
    if (i < 0 || text === old.text) return;
    commit([
      {
        s,
        i,
        before: old,
        after: text ? { ...textElement(text, x, y, fontSize, color), ...keepExtra(old) } : null,
      },
    ]);
  } else if (text) {
    addElement(s, textElement(text, x, y, fontSize, color));
  }
}
// Keys of an element that this app does not write itself stay with it.
function keepExtra(e) {
  const known = new Set([
    "boxH",
    "boxW",
    "color",
    "fontSize",
    "opacity",
    "points",
    "shape",
    "size",
    "smooth",
    "text",
  ]);
  return Object.fromEntries(Object.entries(e).filter(([k]) => !known.has(k)));
}
