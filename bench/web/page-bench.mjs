// Benchmark of the application page with a busy page: 5,000 ink strokes (STROKES=n for another count) and 20
// pictures. Prints the time to the first usable view (all in view drawn) and to the
// full render, the time to redraw after a scroll and a zoom, and the frame times while
// drawing on it. Each figure stands beside a reference measured in the same run: the
// same strokes and pictures drawn into a plain canvas of the window's size, with no
// application around them (parsing the page's text included for the first view), and
// the frame interval of an empty page. Beside the first view also stands its floor: a bare
// page that fetches the same file from the same store, parses it and paints a blank canvas.
// Each run opens the page as the run before saved it: from the second run on, the view kept
// of it in the browser is shown first (first ink), before its tiles are drawn.
// Run: node bench/web/page-bench.mjs   (needs scripts/setup-web.sh; no server:
// the store is answered in memory, see mock-store.mjs)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { MockStore, APP_URL, ORIGIN, tagOf } from "./mock-store.mjs";
import { CHROMIUM_FLAGS } from "../../tests/web/harness.mjs";
import { writeImportStyle, busyPage, solidPng, importJSON } from "../../tests/web/pagefile.mjs";

const STROKES = +(process.env.STROKES || 5000),
  PICTURES = 20,
  RUNS = +(process.env.RUNS || 3);
const doc = busyPage(STROKES, PICTURES, solidPng(480, 360, [90, 140, 200]));
const fileBytes = writeImportStyle(doc),
  docText = importJSON(doc);

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b),
    at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms (${s.length} frames)`;
};

// Resolves with the page clock when the page reports all visible tiles drawn.
const whenReady = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const v = document.getElementById("viewport");
        const check = () => {
          if (v.dataset.state === "ready") {
            obs.disconnect();
            resolve(performance.now());
          }
        };
        const obs = new MutationObserver(check);
        obs.observe(v, { attributes: true, attributeFilter: ["data-state"] });
        check();
      }),
  );

// One store for all runs: each run opens the page as the run before saved it.
const store = new MockStore();
store.put("Bench", "Busy", "Busy.jotwick", fileBytes);
async function run(context) {
  const page = await context.newPage();
  if (process.env.VERBOSE) page.on("console", (m) => console.log("  page:", m.text()));
  store.config = JSON.stringify({ lastPage: { notebook: "Bench", section: "Busy", file: "Busy.jotwick" } });
  await store.attach(page);
  await page.addInitScript(() => {
    // Flags the moment the busy page has been read and its first frame is drawn.
    new MutationObserver(() => {
      const v = document.getElementById("viewport");
      if (v && v.dataset.drawn === "true" && !window.benchDrawn) window.benchDrawn = performance.now();
      if (v && v.dataset.state === "ready" && !window.benchOpened) window.benchOpened = performance.now();
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-state", "data-drawn"] });
    // Frame times until then: how responsive the window stays while the page fills in.
    window.openFrames = [];
    let last = performance.now();
    const tick = (t) => {
      window.openFrames.push(t - last);
      last = t;
      if (!window.benchOpened) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await page.goto(APP_URL);
  await page.waitForFunction(() => window.benchOpened);
  const open = await page.evaluate(() => window.benchOpened);
  const drawn = await page.evaluate(() => window.benchDrawn || window.benchOpened);
  // The page's own marks on the way there (milliseconds after navigation).
  const marks = await page.evaluate(() =>
    Object.fromEntries(
      performance.getEntriesByType("mark").map((m) => [m.name.replace(/^skeinfold-/, ""), m.startTime]),
    ),
  );
  const firstView = await viewOf(page);
  const openFrames = await page.evaluate(() => window.openFrames.slice(1));

  // Redraw after scrolling half a page down, and after zooming in.
  const t1 = await page.evaluate(() => {
    const v = document.getElementById("viewport");
    v.scrollTop += v.clientHeight / 2;
    v.dataset.state = "loading";
    return performance.now();
  });
  const scrolled = (await whenReady(page)) - t1;
  const t2 = await page.evaluate(() => {
    document.getElementById("viewport").dataset.state = "loading";
    return performance.now();
  });
  await page.getByRole("button", { name: "Zoom in" }).click();
  const zoomed = (await whenReady(page)) - t2;
  const zoomedView = await viewOf(page);

  // Frame times while drawing a long stroke.
  await page.evaluate(() => {
    window.frames_ = [];
    let last = performance.now();
    const tick = (t) => {
      window.frames_.push(t - last);
      last = t;
      if (!window.stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const box = await page.locator("#viewport").boundingBox();
  await page.mouse.move(box.x + 100, box.y + 100);
  await page.mouse.down();
  for (let i = 0; i < 240; i++) {
    await page.mouse.move(box.x + 100 + i * 3, box.y + 100 + Math.sin(i / 10) * 80);
  }
  await page.mouse.up();
  const frames = await page.evaluate(() => {
    window.stopFrames = true;
    return window.frames_.slice(2);
  });
  // The stroke saved before the window closes: else it would wait in the browser's storage
  // and be replayed on the page by the next run, which would then open another way.
  await page.waitForFunction(() => document.getElementById("saveState").dataset.state === "saved", null, {
    timeout: 20000,
  });
  // The view of the version saved kept for the next run (see render/keptview.js).
  const keptTag = () =>
    page.evaluate(async () => {
      const res = await (
        await caches.open("skeinfold-views")
      ).match("/kept-view?notebook=Bench&section=Busy&file=Busy.jotwick");
      return res && JSON.parse(res.headers.get("X-Kept-View")).tag;
    });
  // A page that keeps none (SKEIN_PAGE: an older one) is not waited for.
  for (let i = 0; i < 100; i++) {
    const tag = await keptTag();
    if (tag === tagOf(store.files.get("Bench/Busy/Busy.jotwick")).ETag || (!tag && i === 10)) break;
    if (i === 99) throw new Error("the view of the page saved was not kept");
    await page.waitForTimeout(200);
  }
  await page.close();
  return { open, drawn, marks, openFrames, scrolled, zoomed, frames, firstView, zoomedView };
}

// Where the page shows page point (0, 0) and at what scale, and the window's size.
const viewOf = (page) =>
  page.evaluate(() => {
    const v = document.getElementById("viewport"),
      d = v.dataset;
    return {
      x: +d.originX - v.scrollLeft,
      y: +d.originY - v.scrollTop,
      scale: +d.scale,
      w: v.clientWidth,
      h: v.clientHeight,
    };
  });

// The reference: a plain page parses the page's text (when `parse`) and draws what lies
// in the view into a canvas of the window's size; milliseconds.
async function reference(context, view, parse) {
  const page = await context.newPage();
  await page.goto("about:blank");
  const ms = await page.evaluate(
    async ({ text, view, parse }) => {
      const parsed = JSON.parse(text);
      const t0 = performance.now();
      const doc = parse ? JSON.parse(text) : parsed;
      const c = document.createElement("canvas");
      c.width = view.w;
      c.height = view.h;
      document.body.append(c);
      const ctx = c.getContext("2d");
      ctx.setTransform(view.scale, 0, 0, view.scale, view.x, view.y);
      const area = {
        x0: -view.x / view.scale,
        y0: -view.y / view.scale,
        x1: (view.w - view.x) / view.scale,
        y1: (view.h - view.y) / view.scale,
      };
      const pictures = new Map();
      for (const e of doc.strokesByPage[0]) {
        const xs = e.points.map((p) => p.x),
          ys = e.points.map((p) => p.y);
        if (
          Math.max(...xs) < area.x0 ||
          Math.min(...xs) > area.x1 ||
          Math.max(...ys) < area.y0 ||
          Math.min(...ys) > area.y1
        )
          continue;
        if (e.shape === "image") {
          if (!pictures.has(e.src))
            pictures.set(e.src, await createImageBitmap(await (await fetch(e.src)).blob()));
          ctx.drawImage(
            pictures.get(e.src),
            e.points[0].x,
            e.points[0].y,
            e.points[1].x - e.points[0].x,
            e.points[1].y - e.points[0].y,
          );
          continue;
        }
        ctx.strokeStyle = e.color;
        ctx.lineWidth = e.size;
        ctx.lineCap = ctx.lineJoin = "round";
        ctx.beginPath();
        ctx.moveTo(e.points[0].x, e.points[0].y);
        for (const p of e.points) ctx.lineTo(p.x, p.y);
        ctx.stroke();
      }
      ctx.getImageData(0, 0, 1, 1); // waits for the drawing to be done
      return performance.now() - t0;
    },
    { text: docText, view, parse },
  );
  await page.close();
  return ms;
}

// The floor of the first view: a bare page that only fetches the page file from the same
// store, inflates it, parses its text and paints a blank canvas of the window's size;
// milliseconds after navigation, as the first view is.
async function floor(context, view) {
  const page = await context.newPage();
  const store = new MockStore();
  store.put("Bench", "Busy", "Busy.jotwick", fileBytes);
  await store.attach(page);
  const cd = fileBytes.readUInt32LE(fileBytes.length - 6);
  const entry = {
    start: 30 + fileBytes.readUInt16LE(26) + fileBytes.readUInt16LE(28),
    size: fileBytes.readUInt32LE(cd + 20),
  };
  await page.route(ORIGIN + "/floor.html", (route) =>
    route.fulfill({
      contentType: "text/html",
      body: `<!doctype html><body style="margin:0"><script>
    (async () => {
      const res = await fetch("/api/read?notebook=Bench&section=Busy&file=Busy.jotwick", { cache: "no-store" });
      const bytes = new Uint8Array(await res.arrayBuffer()).subarray(${entry.start}, ${entry.start + entry.size});
      const text = await new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw"))).text();
      JSON.parse(text);
      const c = document.createElement("canvas");
      c.width = ${view.w}; c.height = ${view.h};
      document.body.append(c);
      const ctx = c.getContext("2d");
      ctx.fillStyle = "#fff"; ctx.fillRect(0, 0, c.width, c.height);
      ctx.getImageData(0, 0, 1, 1);
      requestAnimationFrame(() => { window.floorAt = performance.now(); });
    })();
  </script>`,
    }),
  );
  await page.goto(ORIGIN + "/floor.html");
  await page.waitForFunction(() => window.floorAt);
  const ms = await page.evaluate(() => window.floorAt);
  await page.close();
  return ms;
}

// Frame times of an empty page for as long as `ms`.
async function emptyFrames(context, ms) {
  const page = await context.newPage();
  await page.goto("about:blank");
  const frames = await page.evaluate(
    (ms) =>
      new Promise((resolve) => {
        const out = [],
          end = performance.now() + ms;
        let last = performance.now();
        const tick = (t) => {
          out.push(t - last);
          last = t;
          if (t < end) requestAnimationFrame(tick);
          else resolve(out.slice(2));
        };
        requestAnimationFrame(tick);
      }),
    ms,
  );
  await page.close();
  return frames;
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "skeinfold-bench-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: CHROMIUM_FLAGS,
  viewport: { width: 1280, height: 820 },
});
try {
  console.log(
    `page file: ${STROKES} strokes, ${PICTURES} pictures, ${(fileBytes.length / 1048576).toFixed(1)} MiB`,
  );
  const frames = [],
    refFrames = [];
  const beside = (ms, ref) =>
    `${ms.toFixed(0)} ms (reference ${ref.toFixed(0)} ms, ${(ms / ref).toFixed(1)}x)`;
  for (let i = 0; i < RUNS; i++) {
    const r = await run(context);
    const refOpen = await reference(context, r.firstView, true),
      refZoom = await reference(context, r.zoomedView, false);
    const bare = await floor(context, r.firstView);
    frames.push(...r.frames);
    refFrames.push(...(await emptyFrames(context, 2000)));
    // The first run is also the browser's first page: its processes and caches are new.
    console.log(
      `run ${i + 1}${i === 0 ? " (the browser just started)" : ""}: first usable view ${beside(r.drawn, refOpen)} after navigation; full render, editable, ${r.open.toFixed(0)} ms`,
    );
    console.log(
      `       floor: fetch, parse and a blank canvas ${bare.toFixed(0)} ms after navigation (first view ${(r.drawn / bare).toFixed(1)}x)`,
    );
    const at = (name) => (r.marks[name] === undefined ? "-" : r.marks[name].toFixed(0));
    console.log(
      `       on the way: script run ${at("script-run")}, file read ${at("file-read")}, inflated ${at("page-inflated")}, parsed ${at("page-parsed")}, laid out ${at("page-laid-out")}, view asked ${at("view-asked")}, view drawn ${r.drawn.toFixed(0)} ms`,
    );
    // From the second run on, the view kept from the run before (same version) is shown first.
    const ink = r.marks["kept-view-shown"];
    if (ink !== undefined)
      console.log(`       first ink: the kept view of the page ${beside(ink, refOpen)} after navigation`);
    console.log(
      `       redraw after zoom ${beside(r.zoomed, refZoom)}; after scroll ${r.scrolled.toFixed(0)} ms`,
    );
    console.log(`       frame time while it opens: ${stats(r.openFrames)}`);
  }
  console.log("frame time while drawing: " + stats(frames));
  console.log("frame time of an empty page (reference): " + stats(refFrames));
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
