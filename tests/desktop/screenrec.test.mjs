// Screen recording on a real X11 desktop: Xvfb with openbox, the real program in window mode
// with Chromium as its app window (remote debugging on, so the test can act in the page).
// The page records a rectangle of itself, it changes colour, and the pictures fetched back
// must have the rectangle's size and show the colours in order.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const build = process.env.SKEIN_BINARY_DIR || path.join(root, "build");
const ORIGIN = "http://127.0.0.1:8417";

function skipReason() {
  if (process.env.SKEIN_E2E_SKIP) return process.env.SKEIN_E2E_SKIP;
  for (const p of ["Xvfb", "xdpyinfo", "xprop", "openbox", "chromium"]) {
    try {
      execFileSync("sh", ["-c", `command -v ${p}`], { stdio: "ignore" });
    } catch {
      return `${p} is not installed`;
    }
  }
  if (!fs.existsSync(path.join(root, "node_modules/playwright-core")))
    return "playwright-core is not installed";
  return false;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function eventually(fn, what, timeout = 60000) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (err) {
      last = err;
    }
    if (Date.now() > deadline)
      throw new Error(`timed out waiting for ${what}${last ? ": " + last.message : ""}`);
    await sleep(200);
  }
}

test("the page records a rectangle of its own window", { skip: skipReason(), timeout: 200000 }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "skein-screenrec-"));
  const children = [];
  const run = (cmd, args, env, log) => {
    const out = fs.openSync(path.join(dir, log), "a");
    const child = spawn(cmd, args, { env, stdio: ["ignore", out, out, "pipe"] });
    children.push(child);
    return child;
  };
  let browser;
  try {
    // The installation and a browser wrapper that the program finds on its search path.
    fs.mkdirSync(path.join(dir, "app", "App Files"), { recursive: true });
    fs.mkdirSync(path.join(dir, "home"));
    fs.mkdirSync(path.join(dir, "bin"));
    fs.copyFileSync(path.join(build, "skeinfold"), path.join(dir, "app", "skeinfold"));
    fs.chmodSync(path.join(dir, "app", "skeinfold"), 0o755);
    for (const f of ["Skeinfold.html", "skeinfold.png"])
      fs.copyFileSync(path.join(build, "App Files", f), path.join(dir, "app", "App Files", f));
    fs.writeFileSync(
      path.join(dir, "bin", "chromium"),
      "#!/bin/sh\nexec /usr/bin/chromium --no-sandbox --disable-gpu --disable-dev-shm-usage " +
        "--disable-background-networking --disable-component-update --disable-sync " +
        '--remote-debugging-port=9222 "$@"\n',
      { mode: 0o755 },
    );

    const env = {
      ...process.env,
      HOME: path.join(dir, "home"),
      PATH: `${path.join(dir, "bin")}:${process.env.PATH}`,
    };
    for (const k of Object.keys(env)) if (/^(DISPLAY|WAYLAND_DISPLAY|SKEINFOLD_|XDG_)/.test(k)) delete env[k];

    // The display starts through the script that makes it reliable beside other displays;
    // it reports the number once the display answers.
    const xvfb = run(
      path.join(root, "scripts/xvfb-display.sh"),
      ["-screen", "0", "1600x1000x24"],
      env,
      "xvfb.log",
    );
    const number = await new Promise((resolve, reject) => {
      let text = "";
      xvfb.stdio[3].on("data", (d) => {
        text += d;
        if (text.includes("\n")) resolve(text.trim());
      });
      xvfb.on("exit", () => reject(new Error("Xvfb did not start")));
    });
    env.DISPLAY = ":" + number;
    // The window manager, started again should it end on the way, until it has taken
    // the screen (it names itself on the root window).
    let wm = run("openbox", [], env, "openbox.log");
    await eventually(() => {
      if (wm.exitCode !== null) wm = run("openbox", [], env, "openbox.log");
      try {
        return execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env, timeout: 10000 })
          .toString()
          .includes("window id");
      } catch {
        return false;
      }
    }, "the window manager");
    run(path.join(dir, "app", "skeinfold"), ["fg"], env, "server.out");

    const { chromium } = await import("playwright-core");
    browser = await eventually(
      () => chromium.connectOverCDP("http://127.0.0.1:9222"),
      "the app window's browser",
    );
    const page = await eventually(
      () =>
        browser
          .contexts()
          .flatMap((c) => c.pages())
          .find((p) => /^http:\/\/(localhost|127\.0\.0\.1):8417\//.test(p.url())),
      "the application page",
    );
    await page.waitForFunction(() => document.documentElement.dataset.started === "true", null, {
      timeout: 60000,
    });

    // A request that a web page of another origin makes is refused.
    const foreign = await fetch(ORIGIN + "/api/screenrec/index", {
      headers: { Origin: "http://example.invalid" },
    });
    assert.equal(foreign.status, 403);
    assert.deepEqual(await foreign.json(), { error: "screen recording only works on this computer" });

    const result = await page.evaluate(async () => {
      const api = (verb, init) => fetch("/api/screenrec/" + verb, init);
      const box = document.createElement("div");
      box.style.cssText =
        "position:fixed;left:100px;top:120px;width:320px;height:200px;background:#fff;z-index:99999";
      document.body.append(box);
      const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const wait = (ms) => new Promise((r) => setTimeout(r, ms));
      await frame();
      const available = await (await api("available")).json();
      const started = await api("start", {
        method: "POST",
        body: JSON.stringify({
          title: document.title,
          x: 100,
          y: 120,
          w: 320,
          h: 200,
          dpr: devicePixelRatio,
          innerW: innerWidth,
          innerH: innerHeight,
        }),
      });
      const startAnswer = [started.status, await started.text()];
      await wait(800);
      box.style.background = "#f00";
      await frame();
      await wait(800);
      box.style.background = "#00f";
      await frame();
      await wait(800);
      const stop = await (await api("stop", { method: "POST" })).json();
      const index = await (await api("index")).json();
      const pictures = [];
      for (let i = 0; i < (index.frames || []).length; i++) {
        const res = await api("frame?i=" + i);
        const bitmap = await createImageBitmap(await res.blob());
        const c = new OffscreenCanvas(bitmap.width, bitmap.height);
        const g = c.getContext("2d");
        g.drawImage(bitmap, 0, 0);
        // Away from the corners, where the mouse cursor may be drawn in.
        const [r, gg, b] = g.getImageData(bitmap.width - 40, 30, 1, 1).data;
        pictures.push({
          type: res.headers.get("content-type"),
          w: bitmap.width,
          h: bitmap.height,
          rgb: [r, gg, b],
        });
      }
      const missing = (await api("frame?i=" + (index.frames || []).length)).status;
      await api("discard", { method: "POST" });
      const after = await (await api("index")).json();
      box.remove();
      return { available, startAnswer, stop, index, pictures, missing, after };
    });
    const log = () =>
      JSON.stringify(result) +
      "\n" +
      fs.readFileSync(path.join(dir, "app", "App Files", "server.log"), "utf8");

    assert.deepEqual(result.available, { ok: true }, log());
    assert.deepEqual(result.startAnswer, [200, '{"ok":true}\n'], log());
    assert.equal(result.stop.ok, true, log());
    assert.equal(result.stop.w, 320, log());
    assert.equal(result.stop.h, 200, log());
    assert.ok(result.stop.frames >= 3, log());
    assert.equal(result.index.frames.length, result.stop.frames, log());
    assert.equal(result.missing, 404, log());
    assert.deepEqual(result.after, { frames: null, h: 0, running: false, w: 0 }, log());
    const colour = ({ rgb: [r, g, b] }) =>
      r > 200 && g > 200 && b > 200
        ? "white"
        : r > 200 && g < 60 && b < 60
          ? "red"
          : r < 60 && g < 60 && b > 200
            ? "blue"
            : "other";
    for (const p of result.pictures) {
      assert.equal(p.type, "image/jpeg");
      assert.equal(p.w, 320);
      assert.equal(p.h, 200);
    }
    // The colours in the order they were shown, each change in a picture of its own.
    const seen = result.pictures.map(colour).filter((c, i, all) => i === 0 || c !== all[i - 1]);
    assert.deepEqual(seen, ["white", "red", "blue"], log());
    assert.match(log(), /screen recording started/);
    assert.match(log(), /screen recording stopped: \d+ pictures, \d+ ms/);
  } finally {
    if (browser) await browser.close().catch(() => {});
    for (const c of children.reverse()) c.kill("SIGTERM");
    await sleep(500);
    for (const c of children) if (c.exitCode === null) c.kill("SIGKILL");
    // The browser, started by the program, ends with its display and may still be writing
    // its profile for a moment.
    try {
      fs.rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    } catch {
      /* left in /tmp */
    }
  }
});
