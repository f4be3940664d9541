// The application page's Record control: picking an area, the recording requests, and the
// video made from the pictures. The server's recording API is answered by the test (this
// browser has no desktop window to record), with small PNG pictures as the frames.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { APP_URL, skipReason, startServer, startBrowser, eventually } from "./harness.mjs";
import { readPageFile, solidPng } from "./pagefile.mjs";

const skip = skipReason();
let server, browser, page;
const scriptErrors = [];
const calls = []; // [verb, body, method] of every recording request the page made

before(async () => {
  if (skip) return;
  server = await startServer();
  browser = await startBrowser();
  page = browser.context.pages()[0] || (await browser.context.newPage());
  browser.context.setDefaultTimeout(20000);
  page.on("pageerror", (err) => scriptErrors.push(err.message));
  const stamps = [0, 300, 600];
  const colours = [
    [255, 0, 0],
    [0, 160, 0],
    [0, 0, 255],
  ];
  await page.route("**/api/screenrec/**", (route) => {
    const url = new URL(route.request().url());
    const verb = url.pathname.split("/").pop();
    calls.push([verb, route.request().postData(), route.request().method()]);
    const json = (body) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) + "\n" });
    if (verb === "frame")
      return route.fulfill({
        status: 200,
        contentType: "image/png",
        body: solidPng(60, 40, colours[+url.searchParams.get("i")]),
      });
    if (verb === "stop") return json({ duration: 900, frames: 3, h: 40, ok: true, w: 60 });
    if (verb === "index") return json({ frames: stamps, h: 40, running: false, w: 60 });
    return json({ ok: true });
  });
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.stop();
});

test(
  "the Record control records an area and makes a video to download or put on the page",
  { skip: skip || false },
  async () => {
    await page.goto(APP_URL);
    await page.locator("html[data-started]").waitFor({ state: "attached" });
    await page.getByRole("button", { name: "New notebook" }).click();
    await page.getByRole("textbox", { name: "Notebook name" }).fill("Clips");
    await page.keyboard.press("Enter");
    await page.getByRole("textbox", { name: "Section name" }).fill("One");
    await page.keyboard.press("Enter");
    await page.locator('#viewport[data-state="ready"]').waitFor();
    const pageFile = await eventually(() => {
      const dir = path.join(server.notebooks, "Clips", "One");
      const f = fs.existsSync(dir) && fs.readdirSync(dir).find((n) => n.endsWith(".jotwick"));
      return f && path.join(dir, f);
    }, "the new page file");

    const record = page.getByRole("button", { name: "Record part of this window" });
    await record.click();
    await page.mouse.move(300, 300);
    await page.mouse.down();
    await page.mouse.move(360, 340, { steps: 3 });
    await page.mouse.move(420, 380, { steps: 3 });
    await page.mouse.up();
    const bar = page.getByRole("group", { name: "Recording" });
    await bar.waitFor();
    const start = calls.find(([verb]) => verb === "start");
    const body = JSON.parse(start[1]);
    assert.deepEqual(
      { ...body, title: undefined },
      { title: undefined, x: 300, y: 300, w: 120, h: 80, dpr: 1, innerW: 1280, innerH: 820 },
    );
    assert.equal(body.title, await page.title());

    await bar.getByRole("button", { name: "Pause" }).click();
    await bar.getByRole("button", { name: "Resume" }).click();
    await bar.getByRole("button", { name: "Stop" }).click();
    const dialog = page.getByRole("dialog", { name: "Screen recording" });
    const download = dialog.getByRole("link", { name: "Download" });
    await download.waitFor();
    assert.equal(await download.getAttribute("download"), "recording.webm");
    assert.ok((await dialog.locator("video").count()) === 1, "the video is shown");
    const video = await page.evaluate(async () => {
      const blob = await (await fetch(document.getElementById("recDownload").href)).blob();
      return { type: blob.type, size: blob.size };
    });
    assert.equal(video.type, "video/webm");
    assert.ok(video.size > 0);
    // The video lasts as long as the recording (900 ms), though its last picture came at 600 ms.
    const seconds = await page.evaluate(async () => {
      const v = document.createElement("video");
      v.muted = true;
      v.src = document.getElementById("recDownload").href;
      await new Promise((r) => (v.onloadedmetadata = r));
      if (!Number.isFinite(v.duration)) {
        // A recorded stream's file names no duration: the end found by seeking past it tells it.
        v.currentTime = 1e6;
        await new Promise((r) => (v.onseeked = r));
      }
      return v.duration;
    });
    assert.ok(seconds >= 0.8, `the video lasts ${seconds} s`);
    assert.deepEqual(
      calls.map(([verb]) => verb),
      ["available", "start", "pause", "resume", "stop", "index", "frame", "frame", "frame", "discard"],
    );
    // What changes the recording goes by POST; a GET there is refused.
    assert.deepEqual(
      calls.filter(([, , method]) => method === "POST").map(([verb]) => verb),
      ["start", "pause", "resume", "stop", "discard"],
    );
    await assert.rejects(record.and(page.locator("[aria-pressed=true]")).waitFor({ timeout: 200 }));

    // Put on the page: an animated picture of the three frames.
    await dialog.getByRole("button", { name: "Put on the page" }).click();
    const picture = await eventually(() => {
      const doc = readPageFile(fs.readFileSync(pageFile));
      return doc.strokesByPage.flat().find((e) => e.shape === "image");
    }, "the recording on the page");
    const png = Buffer.from(picture.src.replace(/^data:image\/png;base64,/, ""), "base64");
    assert.ok(png.includes(Buffer.from("acTL")), "an animated picture");
    assert.equal(png.readUInt32BE(png.indexOf("acTL") + 4), 3, "with three frames");
    // On the page it plays: the canvas's still first frame has the moving picture over it.
    const shown = page.locator("#pageLinks img.page-moving");
    await shown.waitFor();
    assert.equal(await shown.getAttribute("src"), picture.src);
    assert.deepEqual(scriptErrors, []);
  },
);
