import { addElement } from "./changes.js";
import { $, toast } from "./dom.js";
import { images } from "./elements.js";
import { BASE_SCALE, SHEET_W } from "./geometry.js";
import { clamp, round2 } from "./helpers.js";
import { toPage } from "./layout.js";
import { view } from "./state.js";
import { select } from "./tools/selection.js";
import { setTool } from "./tools/toolbar.js";
import { viewport } from "./viewport.js";

/* =====================================================================
   Pictures: from a file, the clipboard, or dropped on the page
   ===================================================================== */
function readAsDataURL(blob) {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(r.result);
    r.onerror = () => reject(r.error);
    r.readAsDataURL(blob);
  });
}
export async function insertPicture(blob, clientX, clientY) {
  if (!view.cur || view.cur.readOnly) return;
  let src = await readAsDataURL(blob);
  const img = new Image();
  img.src = src;
  try {
    await img.decode();
  } catch {
    toast("This picture could not be read.", "error");
    return;
  }
  let w = img.naturalWidth,
    h = img.naturalHeight;
  // Very large photos are scaled down once so that pages stay quick to save and open.
  if (Math.max(w, h) > 3000) {
    const k = 3000 / Math.max(w, h),
      c = document.createElement("canvas");
    c.width = Math.round(w * k);
    c.height = Math.round(h * k);
    c.getContext("2d").drawImage(img, 0, 0, c.width, c.height);
    src = c.toDataURL(blob.type === "image/png" ? "image/png" : "image/jpeg", 0.9);
    w = c.width;
    h = c.height;
  }
  let uw = w / BASE_SCALE,
    uh = h / BASE_SCALE;
  const fit = Math.min(1, 2400 / uw, 2800 / uh);
  uw *= fit;
  uh *= fit;
  let p;
  if (clientX !== undefined) p = toPage(clientX, clientY);
  else {
    const r = viewport.getBoundingClientRect();
    p = toPage(r.left + r.width / 2, r.top + r.height / 2);
    p.x -= uw / 2;
    p.y -= uh / 2;
  }
  const x = round2(clamp(p.x, 0, SHEET_W - Math.min(uw, SHEET_W))),
    y = round2(Math.max(0, p.y));
  const e = {
    color: "#000000",
    opacity: 1,
    points: [
      { x, y },
      { x: round2(x + uw), y: round2(y + uh) },
    ],
    shape: "image",
    size: 1,
    smooth: false,
    src,
  };
  images.set(e, img);
  addElement(p.s, e);
  setTool("select");
  select([e], p.s);
}
$("pictureBtn").addEventListener("click", () => {
  if (view.cur && !view.cur.readOnly) $("pictureInput").click();
});
$("pictureInput").addEventListener("change", async () => {
  const f = $("pictureInput").files[0];
  $("pictureInput").value = "";
  if (f) await insertPicture(f);
});
