// Runs the real server from a fresh temporary installation and a fresh
// Chromium for the browser tests. One server at a time: the port is fixed,
// so the tests run inside a private network namespace (scripts/in-netns.sh).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readPageFile, writeImportStyle } from "./pagefile.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const ORIGIN = "http://127.0.0.1:8417";
export const APP_URL = ORIGIN + "/App%20Files/Skeinfold.html";
export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Why the browser tests cannot run here, or null when they can.
export function skipReason() {
  if (process.env.SKEIN_E2E_SKIP) return process.env.SKEIN_E2E_SKIP;
  if (!fs.existsSync("/usr/bin/chromium"))
    return "chromium is not installed (scripts/setup-web.sh installs it)";
  if (!fs.existsSync(path.join(root, "node_modules/playwright-core")))
    return "playwright-core is not installed (scripts/setup-web.sh installs it)";
  return null;
}

export async function startServer() {
  const build = process.env.SKEIN_BINARY_DIR || path.join(root, "build");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "skeinfold-web-"));
  fs.copyFileSync(path.join(build, "skeinfold"), path.join(dir, "skeinfold"));
  fs.chmodSync(path.join(dir, "skeinfold"), 0o755);
  fs.mkdirSync(path.join(dir, "App Files"));
  fs.copyFileSync(
    path.join(build, "App Files", "Skeinfold.html"),
    path.join(dir, "App Files", "Skeinfold.html"),
  );
  let running = await runServer(dir);
  return {
    dir,
    notebooks: path.join(dir, "Notebooks"),
    password: () =>
      /^password=(.*)$/m
        .exec(fs.readFileSync(path.join(dir, "App Files", "jotwick.config"), "utf8"))[1]
        .trim(),
    // Ends the server as a user quitting it, its folder kept; resume() starts it again there.
    pause: () => running.end(),
    async resume() {
      running = await runServer(dir);
    },
    async stop() {
      await running.end();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Runs the server installed in dir until end() is called.
async function runServer(dir) {
  const proc = spawn(path.join(dir, "skeinfold"), ["fg", "server"], {
    cwd: dir,
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, SKEINFOLD_NO_BROWSER: "1" },
  });
  let output = "";
  proc.stdout.on("data", (d) => {
    output += d;
  });
  proc.stderr.on("data", (d) => {
    output += d;
  });
  const exited = new Promise((resolve) => proc.on("exit", resolve));
  // Ready when this server says it is listening and serves the application page
  // (a server already on the port would make ours hand over and end).
  const deadline = Date.now() + 20000;
  for (;;) {
    if (proc.exitCode !== null) throw new Error("server exited at start:\n" + output);
    try {
      if (/running at/.test(output) && (await fetch(APP_URL)).ok) break;
    } catch {
      /* not listening yet */
    }
    if (Date.now() > deadline) throw new Error("server did not come up:\n" + output);
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    async end() {
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      proc.kill("SIGTERM");
      const timer = setTimeout(() => proc.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

export async function startBrowser() {
  const { chromium } = await import("playwright-core");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "skeinfold-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 820 },
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Waits until fn() gives a truthy value: for effects that land on disk
// after the page has moved on.
export async function eventually(fn, what, timeout = 15000) {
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
    await new Promise((r) => setTimeout(r, 50));
  }
}

/* ---------- what the tests of the application page share ---------- */
// Uncaught errors of the application page's script: each test of the page ends with none.
const scriptErrors = [];
export const watchScriptErrors = (page) => page.on("pageerror", (err) => scriptErrors.push(err.message));
// A test of the application page; it fails too when the page's script threw.
export const appTest = (name, fn) =>
  test(name, { skip: skipReason() || false }, async (t) => {
    await fn(t);
    assert.deepEqual(scriptErrors.splice(0), [], "errors in the page's script");
  });

// Paths and page files in the store of the server that `server()` gives.
export function storeFiles(server) {
  const onDisk = (...parts) => path.join(server().notebooks, ...parts);
  return { onDisk, readDisk: (...parts) => readPageFile(fs.readFileSync(onDisk(...parts))) };
}

// Client coordinates of a point in page units on the first sheet, scrolled into view.
export async function toClient(page, x, y) {
  return page.evaluate(
    ([x, y]) => {
      const v = document.getElementById("viewport"),
        r = v.getBoundingClientRect(),
        d = v.dataset;
      const at = () => ({
        x: r.left + +d.originX + x * +d.scale - v.scrollLeft,
        y: r.top + +d.originY + y * +d.scale - v.scrollTop,
      });
      const p = at();
      if (p.x < r.left + 40 || p.x > r.left + v.clientWidth - 120)
        v.scrollLeft += p.x - (r.left + v.clientWidth / 2);
      if (p.y < r.top + 40 || p.y > r.top + v.clientHeight - 120)
        v.scrollTop += p.y - (r.top + v.clientHeight / 2);
      return at();
    },
    [x, y],
  );
}

// A server and one headless Chromium for the tests of one file: started before them and
// stopped after them; `use` receives both once they run.
export function serverAndBrowser(use) {
  let server, browser;
  before(async () => {
    if (skipReason()) return;
    server = await startServer();
    const { chromium } = await import("playwright-core");
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: CHROMIUM_FLAGS,
    });
    use(server, browser);
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.stop();
  });
}

// An application window of its own (a browser context: its own storage, focus and
// downloads), with the given permissions for the server's origin and the system's
// colour preference.
export async function openAppWindow(
  browser,
  { viewport = { width: 1280, height: 820 }, permissions = [], colorScheme = "light" } = {},
) {
  const context = await browser.newContext({ viewport, acceptDownloads: true, colorScheme });
  if (permissions.length) await context.grantPermissions(permissions, { origin: ORIGIN });
  context.setDefaultTimeout(20000);
  const page = await context.newPage();
  watchScriptErrors(page);
  await page.goto(APP_URL);
  await page.locator("html[data-started]").waitFor({ state: "attached" });
  return page;
}

// Opens a notebook or section in the sidebar unless it is open.
export async function expand(page, kind, name) {
  const toggle = page.getByRole("button", { name: new RegExp(`^(Expand|Collapse) ${kind} ${name}$`) });
  if ((await toggle.getAttribute("aria-expanded")) === "false") await toggle.click();
}

// Opens a page from the sidebar and waits until it is shown.
export async function openPage(page, nb, sec, title) {
  await expand(page, "notebook", nb);
  await expand(page, "section", sec);
  await page.locator("#tree").getByRole("button", { name: title, exact: true }).click();
  await page.waitForFunction((t) => document.title === `${t} — Skeinfold`, title);
  await page.locator('#viewport[data-state="ready"]').waitFor();
}

// Writes a page file (as the import writes them) of one sheet holding `list` at the store path
// `parts` (notebook, section, file), with `extra` keys at the top of its document.
export function putPage(server, list, parts, extra = {}) {
  const file = path.join(server.notebooks, ...parts);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(
    file,
    writeImportStyle({
      version: 1,
      paperStyle: "blank",
      currentPage: 0,
      blankPageCount: 1,
      pdfPageCount: 0,
      strokesByPage: [list],
      ...extra,
    }),
  );
}

// The colour the page's canvas shows at client point p, as [r, g, b].
export async function canvasPixel(page, p) {
  return page.evaluate(({ x, y }) => {
    const c = document.getElementById("view"),
      r = c.getBoundingClientRect(),
      k = c.width / r.width;
    return [
      ...c
        .getContext("2d")
        .getImageData(Math.round((x - r.left) * k), Math.round((y - r.top) * k), 1, 1)
        .data.slice(0, 3),
    ];
  }, p);
}
