// Browser tests of small faults of the page's keys, focus, toolbar and sidebar, one case each
// in a table: each case sets up its window and checks what a user would meet.
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  appTest,
  serverAndBrowser,
  openAppWindow,
  openPage,
  expand,
  eventually,
  putPage,
  storeFiles,
} from "./harness.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});
const { onDisk, readDisk } = storeFiles(() => server);
const ink = (x, y) => ({
  color: "#2457d6",
  opacity: 1,
  points: [
    { x, y },
    { x: x + 80, y: y + 30 },
  ],
  shape: "freehand",
  size: 6,
  smooth: false,
});
const pressed = (w, name) =>
  w.locator("#toolbar").getByRole("button", { name, exact: true }).getAttribute("aria-pressed");
const tool = (w, name) => w.locator("#toolbar").getByRole("button", { name, exact: true }).click();
const focused = (w) =>
  w.evaluate(() => {
    const a = document.activeElement;
    return a === document.body || !a ? "body" : a.getAttribute("aria-label") || a.id || a.tagName;
  });
// The element at the middle of a box is `id` or inside it: shown, not covered, not scrolled away.
const inSight = (w, id) =>
  w.evaluate((id) => {
    const e = document.getElementById(id),
      r = e.getBoundingClientRect();
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return r.width > 0 && r.right <= innerWidth && !!at && e.contains(at);
  }, id);

const cases = [
  {
    what: "with no saved theme the page follows the system's dark preference",
    window: { colorScheme: "dark" },
    async run(w) {
      assert.equal(await w.evaluate(() => document.documentElement.dataset.theme), "dark");
      assert.equal(await w.locator("#themeBtn").getAttribute("aria-pressed"), "true");
    },
  },
  {
    what: "with the Text tool, the tool keys switch tools on the page",
    page: [[], "Faults", "Keys", "Typing.jotwick"],
    async run(w) {
      for (const [key, name] of [
        ["v", "Select"],
        ["p", "Pen"],
        ["h", "Highlighter"],
        ["e", "Eraser"],
      ]) {
        await tool(w, "Text");
        await w.locator("#viewport").focus();
        await w.keyboard.press(key);
        assert.equal(await pressed(w, name), "true", `${key} chooses ${name}`);
        assert.equal(await w.getByRole("textbox", { name: "Text box" }).count(), 0, `${key} typed nothing`);
      }
    },
  },
  {
    what: "Ctrl+A selects every element of the page (with the Select tool), not the app's words",
    page: [[ink(300, 300), ink(900, 700), ink(500, 1200)], "Faults", "Keys", "All.jotwick"],
    async run(w) {
      await tool(w, "Pen");
      await w.locator("#viewport").focus();
      await w.keyboard.press("Control+a");
      assert.equal(await w.evaluate(() => String(getSelection())), "", "no text of the app selected");
      assert.equal(await pressed(w, "Select"), "true");
      await w.keyboard.press("Delete");
      await eventually(
        () => readDisk("Faults", "Keys", "All.jotwick").strokesByPage[0].length === 0,
        "all three deleted",
      );
    },
  },
  {
    what: "after a rename with F2 and Enter the renamed row keeps the focus",
    page: [[], "Faults", "Names", "Draft.jotwick"],
    async run(w) {
      await expand(w, "notebook", "Faults");
      await expand(w, "section", "Names");
      await w.getByRole("treeitem", { name: "Draft", exact: true }).focus();
      await w.keyboard.press("F2");
      await w.getByRole("textbox", { name: "Page name" }).fill("Final");
      await w.keyboard.press("Enter");
      await eventually(() => fs.existsSync(onDisk("Faults", "Names", "Final.jotwick")), "the renamed page");
      await eventually(async () => (await focused(w)) === "Final", "focus on the renamed row");
    },
  },
  {
    what: "Tab out of the page comes round to the start, not to nowhere",
    page: [[], "Faults", "Keys", "Tabbing.jotwick"],
    async run(w) {
      await w.locator("#viewport").focus();
      await w.keyboard.press("Tab");
      assert.equal(await focused(w), "skipToPage");
    },
  },
  {
    what: "on a phone the toolbar fits 390 px; More shows the rest",
    window: { viewport: { width: 390, height: 844 } },
    page: [[], "Faults", "Phone", "Small.jotwick"],
    async run(w) {
      const fits = () =>
        w.locator("#toolbar").evaluate((t) => t.scrollWidth <= t.clientWidth && t.clientWidth <= 390);
      assert.ok(await fits(), "no part of the toolbar beyond the window");
      assert.ok(await inSight(w, "saveState"), "the save state shows");
      assert.equal(await w.locator("#pictureBtn").isVisible(), false);
      await w.getByRole("button", { name: "More tools" }).click();
      assert.ok(await w.locator("#pictureBtn").isVisible(), "Picture behind More");
      assert.ok(await w.getByRole("button", { name: "Insert file…" }).isVisible());
      assert.ok(await fits(), "the rest in rows of their own");
    },
  },
  {
    what: "a page's actions show on its selected row and open with a long press",
    page: [[], "Faults", "Touch", "Held.jotwick"],
    async run(w) {
      const more = w.getByRole("button", { name: "Page actions for Held" });
      await w.locator("#viewport").focus();
      assert.equal(await more.evaluate((b) => getComputedStyle(b).opacity), "1", "shown without hover");
      const row = await w.getByRole("treeitem", { name: "Held", exact: true }).boundingBox();
      await w.evaluate(
        ({ x, y }) => {
          const t = document.elementFromPoint(x, y);
          t.dispatchEvent(
            new PointerEvent("pointerdown", { pointerType: "touch", clientX: x, clientY: y, bubbles: true }),
          );
        },
        { x: row.x + 60, y: row.y + row.height / 2 },
      );
      await w.getByRole("menuitem", { name: "Rename page" }).waitFor({ timeout: 3000 });
    },
  },
  {
    what: "at 1280 px a selection's options leave the save state in sight",
    window: { viewport: { width: 1280, height: 820 } },
    page: [[ink(300, 300)], "Faults", "Wide", "Chosen.jotwick"],
    async run(w) {
      await tool(w, "Select");
      await w.locator("#viewport").focus();
      await w.keyboard.press("Control+a");
      await w.keyboard.press("Control+d"); // a change, so that the save state shows
      await w.getByRole("button", { name: "Copy (Ctrl+C)" }).waitFor();
      await w.locator('#saveState[data-state="saved"]').waitFor();
      assert.ok(await inSight(w, "saveState"), "Saved stays in sight");
    },
  },
  {
    what: "notebooks are sorted by name whatever the case",
    async run(w) {
      for (const nb of ["beta", "Alpha", "alpha 2", "Gamma"]) fs.mkdirSync(onDisk(nb), { recursive: true });
      await w.reload();
      await w.locator("html[data-started]").waitFor({ state: "attached" });
      const names = await w
        .locator('#tree .row.notebook[aria-level="1"]')
        .evaluateAll((rows) => rows.map((r) => r.getAttribute("aria-label")));
      const mine = names.filter((n) => /^(alpha|beta|gamma)/i.test(n));
      assert.deepEqual(mine, ["Alpha", "alpha 2", "beta", "Gamma"]);
    },
  },
];

for (const c of cases)
  appTest(c.what, async () => {
    if (c.page) putPage(server, c.page[0], c.page.slice(1));
    const w = await openAppWindow(browser, c.window || {});
    if (c.page) {
      const drawer = w.getByRole("button", { name: "Show sidebar" });
      if (await drawer.isVisible()) await drawer.click(); // a phone's sidebar is a drawer
      await openPage(w, ...c.page.slice(1, 3), c.page[3].replace(/\.jotwick$/, ""));
    }
    await c.run(w);
    await w.context().close();
  });
