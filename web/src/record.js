// Screen recording: the Record control. Pick an area of this window, record it through the
// server (pause, resume, stop), make a video of the pictures, then download it or put it on
// the page. Hooked in by the toolbar's #recordBtn only.
import { request } from "./api.js";
import { $, toast } from "./dom.js";
import { fromElsewhere } from "./password.js";

const API = "/api/screenrec/";
const MIN_SIDE = 8;
// The one state of the Record control.
const rec = {
  state: "off", // off (no recording here), idle, picking, recording, making
  area: null, // {x, y, w, h} in CSS pixels of the viewport
  paused: false,
  shownMs: 0, // recorded time before the current run of the clock
  runSince: 0, // when the clock last started, 0 while paused
  timer: 0,
  pictures: [], // [{t, bitmap}] of the last recording
  size: null, // {w, h} of the pictures
  video: null, // {blob, name} to download
  url: "", // object URL of the preview
  cancelMaking: false,
};
async function recCall(verb, init) {
  const res = await request(API + verb, init);
  return res.json().catch(() => ({}));
}
function recButton(pressed) {
  const b = $("recordBtn");
  b.setAttribute("aria-pressed", pressed ? "true" : "false");
  b.title = pressed ? "Stop recording" : "Record part of this window";
  b.setAttribute("aria-label", b.title);
}

/* ---------- picking the area ---------- */
function recPick() {
  rec.state = "picking";
  const layer = document.createElement("div");
  layer.id = "recPick";
  layer.innerHTML =
    '<div class="hint">Drag over the part of the window to record. Esc cancels.</div><div class="area" hidden></div>';
  const box = layer.querySelector(".area");
  let from = null;
  const rectOf = (e) => {
    const x = Math.max(0, Math.min(from.x, e.clientX)),
      y = Math.max(0, Math.min(from.y, e.clientY));
    return {
      x: Math.round(x),
      y: Math.round(y),
      w: Math.round(Math.min(innerWidth, Math.max(from.x, e.clientX)) - x),
      h: Math.round(Math.min(innerHeight, Math.max(from.y, e.clientY)) - y),
    };
  };
  const show = (r) => {
    box.hidden = false;
    Object.assign(box.style, {
      left: r.x - 2 + "px",
      top: r.y - 2 + "px",
      width: r.w + "px",
      height: r.h + "px",
    });
  };
  const done = (area) => {
    layer.remove();
    document.removeEventListener("keydown", onKey, true);
    rec.state = "idle";
    if (area) recStart(area);
  };
  const onKey = (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      done(null);
    }
  };
  layer.addEventListener("pointerdown", (e) => {
    from = { x: e.clientX, y: e.clientY };
    layer.setPointerCapture(e.pointerId);
  });
  layer.addEventListener("pointermove", (e) => {
    if (from) show(rectOf(e));
  });
  layer.addEventListener("pointerup", (e) => {
    if (!from) return;
    const r = rectOf(e);
    if (r.w < MIN_SIDE || r.h < MIN_SIDE) {
      from = null;
      box.hidden = true;
      return;
    }
    done(r);
  });
  document.addEventListener("keydown", onKey, true);
  document.body.append(layer);
}

/* ---------- recording ---------- */
async function recStart(area) {
  // The overlay is gone; wait until the window shows the page without it.
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  try {
    await recCall("start", {
      method: "POST",
      json: {
        title: document.title,
        x: area.x,
        y: area.y,
        w: area.w,
        h: area.h,
        dpr: devicePixelRatio,
        innerW: innerWidth,
        innerH: innerHeight,
      },
    });
  } catch (err) {
    toast(err.message, "error");
    return;
  }
  Object.assign(rec, { state: "recording", area, paused: false, shownMs: 0, runSince: performance.now() });
  recButton(true);
  // The frame is drawn just outside the area, and the bar beside it, so neither is recorded.
  const frame = document.createElement("div");
  frame.id = "recFrame";
  Object.assign(frame.style, {
    left: area.x + "px",
    top: area.y + "px",
    width: area.w + "px",
    height: area.h + "px",
  });
  const bar = document.createElement("div");
  bar.id = "recBar";
  bar.setAttribute("role", "group");
  bar.setAttribute("aria-label", "Recording");
  bar.innerHTML =
    '<span class="dot" aria-hidden="true"></span><span class="time" role="timer">0:00</span>' +
    '<button type="button" class="btn small" data-act="pause">Pause</button><button type="button" class="btn small primary" data-act="stop">Stop</button>';
  bar.addEventListener("click", (e) => {
    const act = e.target.closest("button")?.dataset.act;
    if (act === "pause") recPauseResume();
    else if (act === "stop") recStop();
  });
  document.body.append(frame, bar);
  const below = area.y + area.h + 8,
    barH = bar.offsetHeight,
    barW = bar.offsetWidth;
  const top = below + barH <= innerHeight ? below : area.y - barH - 8 >= 0 ? area.y - barH - 8 : 8;
  Object.assign(bar.style, {
    top: top + "px",
    left: Math.max(8, Math.min(innerWidth - barW - 8, area.x)) + "px",
  });
  rec.timer = setInterval(recTick, 250);
}
function recElapsed() {
  return rec.shownMs + (rec.runSince ? performance.now() - rec.runSince : 0);
}
function recTick() {
  const s = Math.floor(recElapsed() / 1000),
    t = $("recBar")?.querySelector(".time");
  if (t) t.textContent = Math.floor(s / 60) + ":" + String(s % 60).padStart(2, "0");
}
async function recPauseResume() {
  const pausing = !rec.paused;
  try {
    await recCall(pausing ? "pause" : "resume", { method: "POST" });
  } catch (err) {
    toast(err.message, "error");
    return;
  }
  if (pausing) {
    rec.shownMs = recElapsed();
    rec.runSince = 0;
  } else rec.runSince = performance.now();
  rec.paused = pausing;
  const bar = $("recBar");
  bar.dataset.paused = String(pausing);
  bar.querySelector('[data-act="pause"]').textContent = pausing ? "Resume" : "Pause";
}
async function recStop() {
  if (rec.state !== "recording") return;
  rec.state = "making";
  clearInterval(rec.timer);
  $("recFrame")?.remove();
  $("recBar")?.remove();
  recButton(false);
  let summary;
  try {
    summary = await recCall("stop", { method: "POST" });
  } catch (err) {
    rec.state = "idle";
    toast(err.message, "error");
    return;
  }
  await recMake(summary);
}

/* ---------- making the video ---------- */
function recDialog(text, progress) {
  $("recText").textContent = text;
  $("recProgress").hidden = progress === null;
  if (progress !== null) $("recProgress").value = progress;
  const d = $("recDialog");
  if (!d.open) d.showModal();
}
async function recMake(summary) {
  rec.cancelMaking = false;
  rec.pictures = [];
  recDialog("Fetching the pictures…", 0);
  $("recPreview").replaceChildren();
  $("recDownload").hidden = $("recInsert").hidden = true;
  try {
    const index = await recCall("index");
    const stamps = index.frames || [];
    for (let i = 0; i < stamps.length && !rec.cancelMaking; i++) {
      const res = await request(API + "frame?i=" + i).catch(() => null);
      if (res) rec.pictures.push({ t: stamps[i], bitmap: await createImageBitmap(await res.blob()) });
      $("recProgress").value = (i + 1) / stamps.length / 2;
    }
  } catch (err) {
    toast(err.message, "error");
  }
  // The pictures are here now: the server's copies can go.
  request(API + "discard", { method: "POST" }).catch(() => {});
  if (rec.cancelMaking) return;
  if (!rec.pictures.length) {
    recDialog("Nothing was recorded: the area did not show on screen.", null);
    rec.state = "idle";
    return;
  }
  rec.size = { w: rec.pictures[0].bitmap.width, h: rec.pictures[0].bitmap.height };
  const duration = Math.max(summary.duration || 0, rec.pictures[rec.pictures.length - 1].t + 100);
  const canWebm =
    typeof MediaRecorder === "function" &&
    HTMLCanvasElement.prototype.captureStream &&
    MediaRecorder.isTypeSupported("video/webm");
  try {
    rec.video = canWebm ? await recWebm(duration) : { blob: await recApng(duration), name: "recording.png" };
  } catch (err) {
    toast("The video could not be made: " + err.message, "error");
    rec.video = null;
  }
  if (rec.cancelMaking) return;
  rec.state = "idle";
  if (!rec.video) {
    $("recDialog").close();
    return;
  }
  if (rec.url) URL.revokeObjectURL(rec.url);
  rec.url = URL.createObjectURL(rec.video.blob);
  const preview = document.createElement(rec.video.blob.type.startsWith("video/") ? "video" : "img");
  preview.className = "preview";
  preview.src = rec.url;
  if (preview.tagName === "VIDEO") {
    preview.controls = true;
    preview.loop = true;
  }
  preview.alt = "The recording";
  $("recPreview").replaceChildren(preview);
  const a = $("recDownload");
  a.href = rec.url;
  a.download = rec.video.name;
  a.hidden = $("recInsert").hidden = false;
  recDialog(`${rec.pictures.length} pictures, ${(duration / 1000).toFixed(1)} s.`, null);
}
// Plays the pictures at their time stamps onto a canvas whose stream is recorded.
function recWebm(duration) {
  return new Promise((resolve, reject) => {
    const canvas = document.createElement("canvas");
    canvas.width = rec.size.w;
    canvas.height = rec.size.h;
    const g = canvas.getContext("2d");
    g.drawImage(rec.pictures[0].bitmap, 0, 0);
    const type = MediaRecorder.isTypeSupported("video/webm;codecs=vp9")
      ? "video/webm;codecs=vp9"
      : "video/webm";
    const recorder = new MediaRecorder(canvas.captureStream(30), { mimeType: type });
    const chunks = [];
    recorder.ondataavailable = (e) => {
      if (e.data.size) chunks.push(e.data);
    };
    recorder.onstop = () =>
      resolve({ blob: new Blob(chunks, { type: "video/webm" }), name: "recording.webm" });
    recorder.onerror = (e) => reject(e.error || new Error("recorder failed"));
    recorder.start(1000);
    const t0 = performance.now();
    let next = 1;
    // The picture in view is drawn again at every step: the stream takes a frame only when
    // the canvas is drawn, and the video lasts until its last frame, so a screen that stays
    // still must still give frames until the end.
    const step = () => {
      if (rec.cancelMaking) {
        recorder.stop();
        return;
      }
      const now = performance.now() - t0;
      while (next < rec.pictures.length && rec.pictures[next].t <= now) next++;
      g.drawImage(rec.pictures[next - 1].bitmap, 0, 0);
      $("recProgress").value = 0.5 + Math.min(1, now / duration) / 2;
      if (now >= duration) {
        recorder.stop();
        return;
      }
      setTimeout(step, 15);
    };
    recDialog("Making the video…", 0.5);
    step();
  });
}
// An animated PNG of the pictures with their time stamps as delays: each picture is encoded
// by the canvas and its data chunks are re-labelled as animation frames.
async function recApng(duration) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const u32 = (v) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  const u16 = (v) => [(v >>> 8) & 255, v & 255];
  const chunk = (type, data) => {
    const body = new Uint8Array(4 + data.length);
    body.set([...type].map((c) => c.charCodeAt(0)));
    body.set(data, 4);
    return [new Uint8Array(u32(data.length)), body, new Uint8Array(u32(crc(body)))];
  };
  const canvas = document.createElement("canvas");
  canvas.width = rec.size.w;
  canvas.height = rec.size.h;
  const g = canvas.getContext("2d");
  const parts = [new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10])];
  let seq = 0;
  for (let i = 0; i < rec.pictures.length; i++) {
    g.drawImage(rec.pictures[i].bitmap, 0, 0);
    const png = new Uint8Array(await (await new Promise((r) => canvas.toBlob(r, "image/png"))).arrayBuffer());
    const view = new DataView(png.buffer);
    const delay = Math.min(
      65535,
      Math.max(
        1,
        Math.round((i + 1 < rec.pictures.length ? rec.pictures[i + 1].t : duration) - rec.pictures[i].t),
      ),
    );
    for (let at = 8; at < png.length;) {
      const len = view.getUint32(at),
        type = String.fromCharCode(...png.subarray(at + 4, at + 8)),
        data = png.subarray(at + 8, at + 8 + len);
      if (type === "IHDR" && i === 0) {
        parts.push(
          ...chunk("IHDR", data),
          ...chunk("acTL", new Uint8Array([...u32(rec.pictures.length), ...u32(0)])),
        );
      }
      if (type === "IHDR")
        parts.push(
          ...chunk(
            "fcTL",
            new Uint8Array([
              ...u32(seq++),
              ...u32(rec.size.w),
              ...u32(rec.size.h),
              ...u32(0),
              ...u32(0),
              ...u16(delay),
              ...u16(1000),
              0,
              0,
            ]),
          ),
        );
      if (type === "IDAT") {
        if (i === 0) parts.push(...chunk("IDAT", data));
        else {
          const fd = new Uint8Array(4 + len);
          fd.set(u32(seq++));
          fd.set(data, 4);
          parts.push(...chunk("fdAT", fd));
        }
      }
      at += 12 + len;
    }
    $("recProgress").value = 0.5 + (i + 1) / rec.pictures.length / 2;
  }
  parts.push(...chunk("IEND", new Uint8Array(0)));
  return new Blob(parts, { type: "image/png" });
}

/* ---------- the result ---------- */
async function recInsert() {
  if (!rec.pictures.length) return;
  const blob =
    rec.video && rec.video.blob.type === "image/png"
      ? rec.video.blob
      : await recApng(Math.max(...rec.pictures.map((p) => p.t)) + 1000);
  recClose();
  // The page takes pictures that are pasted onto it.
  const data = new DataTransfer();
  data.items.add(new File([blob], "recording.png", { type: "image/png" }));
  const paste = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
  document.dispatchEvent(paste);
  if (!paste.defaultPrevented) toast("Open a page to put the recording on it.", "error");
}
function recClose() {
  rec.cancelMaking = true;
  const d = $("recDialog");
  if (d.open) d.close();
  for (const p of rec.pictures) p.bitmap.close?.();
  rec.pictures = [];
  $("recPreview").replaceChildren();
  if (rec.url) {
    URL.revokeObjectURL(rec.url);
    rec.url = "";
  }
  rec.video = null;
  if (rec.state === "making") rec.state = "idle";
}

export async function recInit() {
  const b = $("recordBtn");
  if (!b || fromElsewhere()) return; // the server records this computer's screen only
  let available = false;
  try {
    available = (await recCall("available")).ok === true;
  } catch {
    /* an older server: no recording */
  }
  if (!available) return;
  rec.state = "idle";
  b.hidden = false;
  recButton(false);
  b.addEventListener("click", () => {
    if (rec.state === "idle") recPick();
    else if (rec.state === "recording") recStop();
  });
  $("recClose").addEventListener("click", recClose);
  $("recDialog").addEventListener("cancel", recClose);
  $("recInsert").addEventListener("click", recInsert);
}
