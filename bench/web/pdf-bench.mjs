// Benchmark of a large PDF in the application page: a 1,000-page PDF (made here, see
// tests/web/pdfmaker.mjs) opened from the store. Prints the time to its first page drawn,
// the frame times while scrolling through it and the memory taken, beside the same figures
// of the reference measured in the same run: pdf.js's own viewer component (PDFViewer from
// the same pdfjs-dist package) opening the same PDF in a bare page. Memory: the window's
// JavaScript heap (CDP) and the pixels of the canvases the page holds.
// Run: node bench/web/pdf-bench.mjs   (needs scripts/setup-web.sh and a built page; no
// server: the store is answered in memory, see mock-store.mjs)
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { MockStore, APP_URL, ORIGIN } from "./mock-store.mjs";
import { CHROMIUM_FLAGS } from "../../tests/web/harness.mjs";
import { makePdf } from "../../tests/web/pdfmaker.mjs";

const PAGES = +(process.env.PAGES || 1000),
  RUNS = +(process.env.RUNS || 3),
  SCROLL_FRAMES = 120;
const root = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const pdfjs = path.join(root, "node_modules", "pdfjs-dist", "legacy");
const pdfBytes = makePdf(PAGES);
const REF_URL = ORIGIN + "/ref/index.html";

// The reference: PDFViewer in a page of its own, the PDF fetched from the same origin.
const REF_PAGE = `<!doctype html><meta charset="utf-8">
<link rel="stylesheet" href="pdf_viewer.css">
<div id="viewerContainer" style="position:absolute;inset:0;overflow:auto"><div id="viewer" class="pdfViewer"></div></div>
<script type="module">
import * as lib from "./pdf.min.mjs";
globalThis.pdfjsLib = lib;
lib.GlobalWorkerOptions.workerSrc = "./pdf.worker.min.mjs";
const { PDFViewer, EventBus, PDFLinkService } = await import("./pdf_viewer.mjs");
const eventBus = new EventBus(), linkService = new PDFLinkService({ eventBus });
const container = document.getElementById("viewerContainer");
const viewer = new PDFViewer({ container, eventBus, linkService });
linkService.setViewer(viewer);
eventBus.on("pagerendered", () => { window.firstPage ??= performance.now(); });
const pdf = await lib.getDocument({ url: "doc.pdf" }).promise;
viewer.setDocument(pdf);
linkService.setDocument(pdf);
window.scroller = container;
</script>`;
const REF_FILES = {
  "/ref/index.html": ["text/html", () => REF_PAGE],
  "/ref/pdf.min.mjs": ["text/javascript", () => fs.readFileSync(path.join(pdfjs, "build", "pdf.min.mjs"))],
  "/ref/pdf.worker.min.mjs": [
    "text/javascript",
    () => fs.readFileSync(path.join(pdfjs, "build", "pdf.worker.min.mjs")),
  ],
  "/ref/pdf_viewer.mjs": [
    "text/javascript",
    () => fs.readFileSync(path.join(pdfjs, "web", "pdf_viewer.mjs")),
  ],
  "/ref/pdf_viewer.css": ["text/css", () => fs.readFileSync(path.join(pdfjs, "web", "pdf_viewer.css"))],
  "/ref/doc.pdf": ["application/pdf", () => pdfBytes],
};

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b),
    at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p95: at(0.95) };
};
// Frame intervals while the scroller moves down a step each frame.
const scrollFrames = (page, scroller) =>
  page.evaluate(
    ([expr, n]) =>
      new Promise((resolve) => {
        const el = expr === "viewport" ? document.getElementById("viewport") : window.scroller;
        const times = [];
        let last = performance.now();
        const tick = (t) => {
          times.push(t - last);
          last = t;
          el.scrollTop += el.clientHeight / 6;
          if (times.length < n) requestAnimationFrame(tick);
          else resolve(times.slice(1));
        };
        requestAnimationFrame(tick);
      }),
    [scroller, SCROLL_FRAMES],
  );
// The window's JavaScript heap (MB) and the canvases' pixels (MB) once the scrolling is over.
async function memory(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { metrics } = await cdp.send("Performance.getMetrics").catch(() => ({ metrics: [] }));
  let heap = (metrics.find((m) => m.name === "JSHeapUsedSize") || {}).value;
  if (heap === undefined) {
    await cdp.send("Performance.enable");
    heap = (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "JSHeapUsedSize").value;
  }
  const canvas = await page.evaluate(() =>
    [...document.querySelectorAll("canvas")].reduce((n, c) => n + c.width * c.height * 4, 0),
  );
  return { heap: heap / 2 ** 20, canvas: canvas / 2 ** 20 };
}

async function ours(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const store = new MockStore();
  store.put("Bench", "Docs", "Big.pdf", pdfBytes);
  store.config = JSON.stringify({ lastPage: { notebook: "Bench", section: "Docs", file: "Big.pdf" } });
  await store.attach(page);
  await page.goto(APP_URL);
  await page.locator('.pdfSheet[data-drawn="true"]').first().waitFor({ timeout: 60000 });
  const first = await page.evaluate(
    () => performance.getEntriesByName("skeinfold-pdf-first-page")[0].startTime,
  );
  await page.waitForTimeout(300);
  const frames = await scrollFrames(page, "viewport");
  await page.waitForTimeout(500);
  // The page's canvases: the view's (elements) and the PDF's pages drawn (not elements).
  const mem = await memory(page);
  mem.canvas += await page.evaluate(
    () => (+document.getElementById("pdfLayer").dataset.pixels * 4) / 2 ** 20,
  );
  await context.close();
  return { first, frames, mem };
}

async function reference(browser) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.route(ORIGIN + "/ref/**", (route) => {
    const [type, body] = REF_FILES[new URL(route.request().url()).pathname] || [];
    return type
      ? route.fulfill({ contentType: type, body: body() })
      : route.fulfill({ status: 404, body: "" });
  });
  await page.goto(REF_URL);
  await page.waitForFunction(() => window.firstPage, null, { timeout: 60000 });
  const first = await page.evaluate(() => window.firstPage);
  await page.waitForTimeout(300);
  const frames = await scrollFrames(page, "scroller");
  await page.waitForTimeout(500);
  const mem = await memory(page);
  await context.close();
  return { first, frames, mem };
}

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: CHROMIUM_FLAGS,
});
const results = { ours: [], ref: [] };
for (let i = 0; i < RUNS; i++) {
  results.ref.push(await reference(browser));
  results.ours.push(await ours(browser));
}
await browser.close();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (label, a, b, unit) =>
  console.log(
    `${label.padEnd(34)} ours ${a.toFixed(1).padStart(8)} ${unit}   pdf.js viewer ${b.toFixed(1).padStart(8)} ${unit}   ratio ${(a / b).toFixed(2)}`,
  );
console.log(`A ${PAGES}-page PDF (${(pdfBytes.length / 1024).toFixed(0)} KiB), median of ${RUNS} runs`);
const pick = (side, f) => median(results[side].map(f));
line(
  "first page drawn",
  pick("ours", (r) => r.first),
  pick("ref", (r) => r.first),
  "ms",
);
line(
  "scrolling: frame interval median",
  pick("ours", (r) => stats(r.frames).median),
  pick("ref", (r) => stats(r.frames).median),
  "ms",
);
line(
  "scrolling: frame interval p95",
  pick("ours", (r) => stats(r.frames).p95),
  pick("ref", (r) => stats(r.frames).p95),
  "ms",
);
line(
  "JavaScript heap after scrolling",
  pick("ours", (r) => r.mem.heap),
  pick("ref", (r) => r.mem.heap),
  "MB",
);
line(
  "canvas pixels held",
  pick("ours", (r) => r.mem.canvas),
  pick("ref", (r) => r.mem.canvas),
  "MB",
);
