import { PAD } from "../geometry.js";
import { fromElsewhere } from "../password.js";
import { painting, tools, view } from "../state.js";
import { viewCanvas, viewport } from "../viewport.js";
import { hidden, render, viewDrawn } from "./tiles.js";

// The last complete view of each page, kept in the browser's Cache Storage with the version
// (ETag) of the page it shows: a page opened again shows it at once, as the backdrop its
// tiles are drawn over (it moves and zooms with the page), until they are all drawn. It is
// taken only for the version it was drawn from, and not on another computer's window.
const CACHE = "skeinfold-views";
const urlOf = (o) => "/kept-view?" + new URLSearchParams({ notebook: o.nb, section: o.sec, file: o.file });
const usable = () => typeof caches === "object" && !fromElsewhere();

// Starts looking for the view kept for page o = { nb, sec, file }: gives a function that,
// once the page is open (view.cur), shows it when it is of the version open, drawn at the
// same pixel density and paper, and the tiles of the view are not all drawn yet. It tells
// what it found in the viewport's data-kept-view: "taken", "other-version" or "none".
export function lookForKeptView(o) {
  // Read and decoded while the page is: ready by the time it is laid out.
  const found = (async () => {
    if (!usable()) return null;
    const res = await (await caches.open(CACHE)).match(urlOf(o));
    if (!res) return null;
    return {
      meta: JSON.parse(res.headers.get("X-Kept-View")),
      image: await createImageBitmap(await res.blob()),
    };
  })().catch(() => null);
  return async (page) => {
    const kept = await found;
    if (view.cur !== page) return;
    const meta = kept && kept.meta;
    const fits = meta && meta.dpr === view.dpr && meta.dark === view.dark;
    viewport.dataset.keptView = !fits
      ? "none"
      : meta.tag === page.etag && page.etag
        ? "taken"
        : "other-version";
    if (viewport.dataset.keptView !== "taken" || view.backdrop || viewport.dataset.drawn === "true") return;
    view.backdrop = { image: kept.image, scale: meta.scale, x: meta.x, y: meta.y };
    render();
    performance.mark("skeinfold-kept-view-shown", { detail: page.file });
  };
}
// Keeps the view of the open page once it is all drawn, if it is then the page as saved
// (no edit since) and drawn whole (no element moving or edited, no picture still decoding).
export async function keepView(page) {
  if (!usable() || !page.etag) return;
  const tag = page.etag;
  await viewDrawn();
  await new Promise((r) => (globalThis.requestIdleCallback || setTimeout)(r));
  const whole = () =>
    view.cur === page &&
    page.etag === tag &&
    !page.dirty &&
    !page.saving &&
    !hidden.size &&
    !tools.editing &&
    !view.backdrop &&
    viewport.dataset.drawn === "true" &&
    !painting.imagesPending &&
    !painting.painterImages;
  if (!whole()) return;
  const meta = {
    tag,
    scale: view.scale,
    x: view.originX - viewport.scrollLeft,
    y: PAD - viewport.scrollTop,
    dpr: view.dpr,
    dark: view.dark,
  };
  const blob = await new Promise((r) => viewCanvas.toBlob(r, "image/png"));
  if (
    !blob ||
    !whole() ||
    meta.x !== view.originX - viewport.scrollLeft ||
    meta.y !== PAD - viewport.scrollTop
  )
    return;
  try {
    const c = await caches.open(CACHE);
    await c.put(urlOf(page), new Response(blob, { headers: { "X-Kept-View": JSON.stringify(meta) } }));
  } catch {
    /* storage full or off: the page opens as it would without */
  }
}
