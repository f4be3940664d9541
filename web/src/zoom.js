import { BASE_SCALE, PAD, zoomKey } from "./geometry.js";
import { clamp } from "./helpers.js";
import { layout } from "./layout.js";
import { clearTiles, newCanvas, requestRender, tiles } from "./render/tiles.js";
import { saveSettings, settings } from "./settings.js";
import { tools, touches, view } from "./state.js";
import { vctx, viewCanvas, viewport } from "./viewport.js";

/* ---------- two-finger pan and pinch zoom ---------- */
function pinchState() {
  const [a, b] = [...touches.values()];
  return { d: Math.hypot(a.x - b.x, a.y - b.y) || 1, x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}
export function startPinch() {
  tools.gesture = { pinch: true, start: pinchState(), scale: view.scale };
}
export function movePinch() {
  const now = pinchState(),
    g = tools.gesture;
  setScale((g.scale * now.d) / g.start.d, now.x, now.y);
  viewport.scrollLeft -= now.x - (g.last || g.start).x;
  viewport.scrollTop -= now.y - (g.last || g.start).y;
  g.last = now;
}

/* ---------- zoom ---------- */
// While the tiles of a new zoom are drawn, the last frame stands in, stretched.
function keepBackdrop() {
  if (!view.cur) return;
  if (!view.backdrop) {
    const image = newCanvas(1);
    image.width = viewCanvas.width;
    image.height = viewCanvas.height;
    image.getContext("2d").drawImage(viewCanvas, 0, 0);
    view.backdrop = {
      image,
      scale: view.scale,
      x: view.originX - viewport.scrollLeft,
      y: PAD - viewport.scrollTop,
    };
  }
}
export function drawBackdrop() {
  const k = view.scale / view.backdrop.scale;
  const x = view.originX - viewport.scrollLeft - view.backdrop.x * k,
    y = PAD - viewport.scrollTop - view.backdrop.y * k;
  vctx.drawImage(
    view.backdrop.image,
    x * view.dpr,
    y * view.dpr,
    view.backdrop.image.width * k,
    view.backdrop.image.height * k,
  );
}
function setScale(next, clientX, clientY) {
  next = clamp(next, 0.06, 3);
  keepBackdrop();
  const r = viewport.getBoundingClientRect();
  if (clientX === undefined) {
    clientX = r.left + r.width / 2;
    clientY = r.top + r.height / 2;
  }
  const ax = clientX - r.left,
    ay = clientY - r.top;
  const ux = (ax + viewport.scrollLeft - view.originX) / view.scale,
    uy = (ay + viewport.scrollTop - PAD) / view.scale;
  view.fitWidth = false;
  view.scale = next;
  if (view.cur) {
    rememberZoom(Math.round((next / BASE_SCALE) * 100));
  }
  layout();
  viewport.scrollLeft = ux * view.scale + view.originX - ax;
  viewport.scrollTop = uy * view.scale + PAD - ay;
  clearTiles();
}
export function zoomBy(factor, x, y) {
  if (view.cur) setScale(view.scale * factor, x, y);
}
export function zoomFit() {
  if (!view.cur) return;
  keepBackdrop();
  view.fitWidth = true;
  if (!view.cur.parsing) view.fitSpan = null; // a page still parsing keeps the span its painter measured
  rememberZoom(null);
  layout();
  clearTiles();
}
// Keeps the zoom chosen for the open page (null: automatic), for the 200 pages last zoomed.
function rememberZoom(percent) {
  const key = zoomKey(view.cur),
    map = settings.zoom && typeof settings.zoom === "object" ? settings.zoom : {};
  delete map[key];
  if (percent) map[key] = percent;
  const keys = Object.keys(map);
  for (const k of keys.slice(0, Math.max(0, keys.length - 200))) delete map[k];
  settings.zoom = map;
  saveSettings();
}
viewport.addEventListener(
  "wheel",
  (ev) => {
    if (!ev.ctrlKey || !view.cur) return;
    ev.preventDefault();
    zoomBy(Math.exp(-ev.deltaY * 0.0025), ev.clientX, ev.clientY);
  },
  { passive: false },
);
viewport.addEventListener("scroll", () => {
  requestRender();
});
new ResizeObserver(() => {
  if (view.cur) {
    const was = view.scale;
    layout();
    if (view.scale !== was) tiles.clear();
  }
  requestRender();
}).observe(viewport);
