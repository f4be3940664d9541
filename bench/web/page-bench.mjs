// Benchmark of the application page with a busy page: 5,000 ink strokes and 20
// pictures. Prints the time to open and render it, the time to redraw after a
// scroll and a zoom, and the frame times while drawing on it.
// Run: node bench/web/page-bench.mjs   (needs scripts/setup-web.sh; no server:
// the store is answered in memory, see mock-store.mjs)
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { MockStore, APP_URL } from "./mock-store.mjs";
import { CHROMIUM_FLAGS } from "../../tests/web/harness.mjs";
import { writeImportStyle, busyPage, solidPng } from "../../tests/web/pagefile.mjs";

const STROKES = 5000, PICTURES = 20, RUNS = +(process.env.RUNS || 3);
const fileBytes = writeImportStyle(busyPage(STROKES, PICTURES, solidPng(480, 360, [90, 140, 200])));

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b), at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms (${s.length} frames)`;
};

// Resolves with the page clock when the page reports all visible tiles drawn.
const whenReady = (page) => page.evaluate(() => new Promise((resolve) => {
  const v = document.getElementById("viewport");
  const check = () => { if (v.dataset.state === "ready") { obs.disconnect(); resolve(performance.now()); } };
  const obs = new MutationObserver(check);
  obs.observe(v, { attributes: true, attributeFilter: ["data-state"] });
  check();
}));

async function run(context) {
  const page = await context.newPage();
  if (process.env.VERBOSE) page.on("console", (m) => console.log("  page:", m.text()));
  const store = new MockStore();
  store.put("Bench", "Busy", "Busy.jotwick", fileBytes);
  store.config = JSON.stringify({ lastPage: { notebook: "Bench", section: "Busy", file: "Busy.jotwick" } });
  await store.attach(page);
  await page.addInitScript(() => {
    // Flags the moment the busy page has been read and its first frame is drawn.
    new MutationObserver(() => {
      const v = document.getElementById("viewport");
      if (v && v.dataset.state === "ready" && !window.benchOpened) window.benchOpened = performance.now();
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-state"] });
    // Frame times until then: how responsive the window stays while the page fills in.
    window.openFrames = [];
    let last = performance.now();
    const tick = (t) => { window.openFrames.push(t - last); last = t; if (!window.benchOpened) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  await page.goto(APP_URL);
  await page.waitForFunction(() => window.benchOpened);
  const open = await page.evaluate(() => window.benchOpened);
  const openFrames = await page.evaluate(() => window.openFrames.slice(1));

  // Redraw after scrolling half a page down, and after zooming in.
  const t1 = await page.evaluate(() => { const v = document.getElementById("viewport"); v.scrollTop += v.clientHeight / 2; v.dataset.state = "loading"; return performance.now(); });
  const scrolled = (await whenReady(page)) - t1;
  const t2 = await page.evaluate(() => { document.getElementById("viewport").dataset.state = "loading"; return performance.now(); });
  await page.getByRole("button", { name: "Zoom in" }).click();
  const zoomed = (await whenReady(page)) - t2;

  // Frame times while drawing a long stroke.
  await page.evaluate(() => {
    window.frames_ = [];
    let last = performance.now();
    const tick = (t) => { window.frames_.push(t - last); last = t; if (!window.stopFrames) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  const box = await page.locator("#viewport").boundingBox();
  await page.mouse.move(box.x + 100, box.y + 100);
  await page.mouse.down();
  for (let i = 0; i < 240; i++) {
    await page.mouse.move(box.x + 100 + i * 3, box.y + 100 + Math.sin(i / 10) * 80);
  }
  await page.mouse.up();
  const frames = await page.evaluate(() => { window.stopFrames = true; return window.frames_.slice(2); });
  await page.close();
  return { open, openFrames, scrolled, zoomed, frames };
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "skeinfold-bench-"));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS, viewport: { width: 1280, height: 820 },
});
try {
  console.log(`page file: ${STROKES} strokes, ${PICTURES} pictures, ${(fileBytes.length / 1048576).toFixed(1)} MiB`);
  const frames = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await run(context);
    frames.push(...r.frames);
    console.log(`run ${i + 1}: open and render ${r.open.toFixed(0)} ms after navigation; redraw after scroll ${r.scrolled.toFixed(0)} ms, after zoom ${r.zoomed.toFixed(0)} ms`);
    console.log(`       frame time while it opens: ${stats(r.openFrames)}`);
  }
  console.log("frame time while drawing: " + stats(frames));
} finally {
  await context.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
