// Browser tests of the page's editing tools: copy, cut, paste and duplicate through
// the system clipboard, the lasso with move, resize and recolour, the eraser that
// cuts strokes, and ink whose width follows a pen's pressure. Every effect is read
// back from the saved page file.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  appTest,
  serverAndBrowser,
  openAppWindow,
  openPage as openSidebarPage,
  eventually,
  putPage as putStorePage,
} from "./harness.mjs";
import { readPageFile, solidPng } from "./pagefile.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});

/* ---------- helpers ---------- */
const onDisk = (...parts) => path.join(server.notebooks, ...parts);
const readDisk = (...parts) => readPageFile(fs.readFileSync(onDisk(...parts)));
const elements = (...parts) => readDisk(...parts).strokesByPage[0];
const putPage = (list, parts, extra) => putStorePage(server, list, parts, extra);
const PNG = "data:image/png;base64," + solidPng(8, 6, [40, 160, 90]).toString("base64");
const ink = (points, more = {}) => ({
  color: "#2457d6",
  opacity: 1,
  points: points.map(([x, y]) => ({ x, y })),
  shape: "freehand",
  size: 6,
  smooth: false,
  ...more,
});
const picture = (x0, y0, x1, y1) => ({
  color: "#000000",
  opacity: 1,
  points: [
    { x: x0, y: y0 },
    { x: x1, y: y1 },
  ],
  shape: "image",
  size: 1,
  smooth: false,
  src: PNG,
});
const textBox = (text, x, y) => ({
  boxH: 55,
  boxW: 200,
  color: "#1a1a2e",
  fontSize: 33,
  opacity: 1,
  points: [
    { x, y },
    { x: x + 200, y },
    { x: x + 200, y: y + 55 },
    { x, y: y + 55 },
  ],
  size: 1,
  smooth: false,
  text,
});
const shifted = (e, d) => e.points.map((p) => ({ x: p.x + d, y: p.y + d }));
const xy = (e) => e.points.map((p) => ({ x: p.x, y: p.y }));
// Points equal to two decimals (each is rounded on its own).
function near(got, want) {
  assert.equal(got.length, want.length);
  got.forEach((p, i) =>
    assert.ok(
      Math.abs(p.x - want[i].x) <= 0.02 && Math.abs(p.y - want[i].y) <= 0.02,
      `${JSON.stringify(p)} is not ${JSON.stringify(want[i])}`,
    ),
  );
}

// An application window of its own, allowed to read and write the clipboard.
const openWindow = () => openAppWindow(browser, { permissions: ["clipboard-read", "clipboard-write"] });
async function openPage(page, nb, sec, title) {
  await openSidebarPage(page, nb, sec, title);
  await page.locator("#viewport").focus();
}
// Client coordinates of a point in page units on the first sheet (no scrolling).
async function toClient(page, x, y) {
  return page.evaluate(
    ([x, y]) => {
      const v = document.getElementById("viewport"),
        r = v.getBoundingClientRect(),
        d = v.dataset;
      return {
        x: r.left + +d.originX + x * +d.scale - v.scrollLeft,
        y: r.top + +d.originY + y * +d.scale - v.scrollTop,
      };
    },
    [x, y],
  );
}
// A mouse drag through page points.
async function drag(page, points) {
  const first = await toClient(page, ...points[0]);
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  for (const p of points.slice(1)) {
    const c = await toClient(page, ...p);
    await page.mouse.move(c.x, c.y, { steps: 6 });
  }
  await page.mouse.up();
}
const saved = (page) => page.locator('#saveState[data-state="saved"]').waitFor();
const tool = (page, name) => page.locator("#toolbar").getByRole("button", { name, exact: true }).click();

/* ---------- tests ---------- */
appTest(
  "copy, cut, paste and duplicate carry elements within a page, to another page and to another window",
  async () => {
    const stroke = ink(
      [
        [800, 800],
        [900, 860],
        [1000, 820],
      ],
      {
        layer: "notes",
        smooth: true,
        points: [
          { x: 800, y: 800, p: 0.3, t: 1 },
          { x: 900, y: 860, p: 0.8, t: 2 },
          { x: 1000, y: 820, p: 0.5, t: 3 },
        ],
      },
    );
    const originals = [stroke, textBox("Hello <b>&</b>", 800, 950), picture(1100, 800, 1300, 950)];
    putPage(originals, ["Clip", "Desk", "From.jotwick"]);
    putPage([], ["Clip", "Desk", "To.jotwick"]);
    const page = await openWindow();
    await openPage(page, "Clip", "Desk", "From");
    await tool(page, "Select");
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Control+c");

    // The clipboard holds the elements in the app's own type, the text for other programs and a picture.
    const held = await eventually(
      () =>
        page.evaluate(async () => {
          const [item] = await navigator.clipboard.read();
          if (!item.types.includes("image/png")) return null;
          return {
            types: [...item.types].sort(),
            text: await (await item.getType("text/plain")).text(),
            own: JSON.parse(await (await item.getType("web application/x-skeinfold-elements+json")).text()),
          };
        }),
      "the copy on the clipboard",
    );
    assert.deepEqual(held.types, [
      "image/png",
      "text/html",
      "text/plain",
      "web application/x-skeinfold-elements+json",
    ]);
    assert.equal(held.text, "Hello <b>&</b>");
    assert.deepEqual(held.own.elements, originals);

    // Pasted on the same page: beside the originals, equal to them but for the place.
    await page.keyboard.press("Control+v");
    await eventually(
      () => elements("Clip", "Desk", "From.jotwick").length === 6,
      "the pasted copies on disk",
    );
    const pasted = elements("Clip", "Desk", "From.jotwick").slice(3);
    pasted.forEach((e, k) => {
      assert.deepEqual(xy(e), shifted(originals[k], 40));
      assert.deepEqual({ ...e, points: undefined }, { ...originals[k], points: undefined });
    });
    assert.deepEqual(
      pasted[0].points.map((p) => [p.p, p.t]),
      [
        [0.3, 1],
        [0.8, 2],
        [0.5, 3],
      ],
    );

    // Ctrl+D duplicates what is selected (the pasted copies), one step further on; one undo takes it back.
    await page.keyboard.press("Control+d");
    await eventually(() => elements("Clip", "Desk", "From.jotwick").length === 9, "the duplicates on disk");
    elements("Clip", "Desk", "From.jotwick")
      .slice(6)
      .forEach((e, k) => assert.deepEqual(xy(e), shifted(originals[k], 80)));
    await page.keyboard.press("Control+z");
    await eventually(() => elements("Clip", "Desk", "From.jotwick").length === 6, "the duplicates undone");

    // Cut takes the selection away; pasted on another page it lands where it was.
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Control+x");
    await eventually(
      () => elements("Clip", "Desk", "From.jotwick").length === 0,
      "the cut elements gone from disk",
    );
    await saved(page);
    await openPage(page, "Clip", "Desk", "To");
    await page.keyboard.press("Control+v");
    await eventually(
      () => elements("Clip", "Desk", "To.jotwick").length === 6,
      "the elements pasted on the other page",
    );
    assert.deepEqual(elements("Clip", "Desk", "To.jotwick").map(xy), [
      ...originals.map(xy),
      ...originals.map((e) => shifted(e, 40)),
    ]);
    await saved(page);

    // Another window of the app (sharing nothing but the system clipboard) pastes them too.
    const other = await openWindow();
    await openPage(other, "Clip", "Desk", "From");
    await other.keyboard.press("Control+v");
    await eventually(
      () => elements("Clip", "Desk", "From.jotwick").length === 6,
      "the elements pasted in the other window",
    );
    assert.deepEqual(elements("Clip", "Desk", "From.jotwick"), elements("Clip", "Desk", "To.jotwick"));
    await saved(other);
    await other.context().close();
    await page.context().close();
  },
);

appTest(
  "a paste from elsewhere becomes a text box or a picture; unsafe pasted elements are refused",
  async () => {
    putPage([], ["Clip", "Outside", "Foreign.jotwick"]);
    const page = await openWindow();
    await openPage(page, "Clip", "Outside", "Foreign");
    const file = () => elements("Clip", "Outside", "Foreign.jotwick");
    const good = ink([
      [700, 700],
      [760, 720],
    ]);
    const cases = [
      {
        what: "plain text",
        write: { "text/plain": "Plain <i>words</i> & more\r\nsecond" },
        expect: [{ text: "Plain <i>words</i> & more\nsecond" }],
      },
      { what: "a PNG picture", png: true, expect: [{ shape: "image" }] },
      {
        what: "marked elements, some unsafe",
        write: {
          "text/plain":
            "skeinfold-elements:" +
            JSON.stringify({
              skeinfold: "elements",
              version: 1,
              elements: [
                { ...picture(600, 600, 700, 700), src: "https://example.invalid/x.png" },
                { ...good, points: [{ x: "1", y: 2 }] },
                { ...good, shape: "script" },
                { ...textBox("x", 600, 600), text: { html: "<img>" } },
                good,
              ],
            }),
        },
        expect: [good],
      },
    ];
    for (const c of cases) {
      const before = file().length;
      await page.evaluate(async ({ write, png }) => {
        let item =
          write &&
          Object.fromEntries(Object.entries(write).map(([type, text]) => [type, new Blob([text], { type })]));
        if (png) {
          const canvas = new OffscreenCanvas(30, 20);
          canvas.getContext("2d").fillRect(0, 0, 30, 20);
          item = { "image/png": await canvas.convertToBlob({ type: "image/png" }) };
        }
        await navigator.clipboard.write([new ClipboardItem(item)]);
      }, c);
      await page.locator("#viewport").focus();
      await page.keyboard.press("Control+v");
      await eventually(() => file().length === before + c.expect.length, `the paste of ${c.what} on disk`);
      const added = file().slice(before);
      c.expect.forEach((want, k) => {
        for (const [key, value] of Object.entries(want)) {
          if (key === "points") assert.deepEqual(xy(added[k]), xy(want), c.what);
          else assert.deepEqual(added[k][key], value, c.what);
        }
      });
      await saved(page);
    }
    assert.equal(await page.locator("#sizer i, #sizer img").count(), 0, "pasted text is never markup");
    assert.match(file()[1].src, /^data:image\/png;base64,/);
    await page.context().close();
  },
);

appTest(
  "the lasso takes exactly what its loop holds; move, resize and recolour are saved with unknown keys kept",
  async () => {
    // A loop over the triangle (700,700) (1700,700) (700,1700): its bounding box also holds B and C.
    const inside = [
      ink(
        [
          [800, 800],
          [900, 850],
          [950, 800],
        ],
        {
          layer: 3,
          points: [
            { x: 800, y: 800, t: 9 },
            { x: 900, y: 850 },
            { x: 950, y: 800 },
          ],
        },
      ),
      textBox("inside", 750, 1300),
      picture(1200, 750, 1400, 850),
    ];
    const outside = [
      ink(
        [
          [1400, 1400],
          [1500, 1450],
        ],
        { color: "#16834a" },
      ), // in the loop's box, not in the loop
      ink(
        [
          [1000, 1000],
          [1300, 1000],
          [1600, 1000],
        ],
        { color: "#e07b00" },
      ), // crosses the loop's edge
    ];
    putPage([...inside, ...outside], ["Loop", "Lasso", "Shapes.jotwick"], { futureKey: { kept: true } });
    const page = await openWindow();
    await openPage(page, "Loop", "Lasso", "Shapes");
    const file = () => readDisk("Loop", "Lasso", "Shapes.jotwick");
    await tool(page, "Select");
    await tool(page, "Lasso selection");
    await drag(page, [
      [680, 680],
      [1200, 680],
      [1740, 680],
      [1200, 1200],
      [680, 1740],
      [680, 1200],
      [682, 684],
    ]);

    await page.getByRole("button", { name: "Recolour the selection #d3302f" }).click();
    await eventually(
      () => file().strokesByPage[0].filter((e) => e.color === "#d3302f").length === 2,
      "the recoloured ink and text",
    );
    const recoloured = file().strokesByPage[0];
    assert.deepEqual(
      recoloured.map((e) => e.color),
      ["#d3302f", "#d3302f", "#000000", "#16834a", "#e07b00"],
    );

    // Moving by about (100, 50) moves the three, and only them, by one distance.
    await drag(page, [
      [900, 850],
      [1000, 900],
    ]);
    await eventually(() => file().strokesByPage[0][2].points[0].x > 1250, "the moved selection on disk");
    const movedEls = file().strokesByPage[0];
    const dx = movedEls[2].points[0].x - 1200,
      dy = movedEls[2].points[0].y - 750;
    assert.ok(Math.abs(dx - 100) < 5 && Math.abs(dy - 50) < 5, `moved by ${dx}, ${dy}`);
    inside.forEach((e, k) =>
      near(
        xy(movedEls[k]),
        e.points.map((p) => ({ x: p.x + dx, y: p.y + dy })),
      ),
    );
    outside.forEach((e, k) => assert.deepEqual(movedEls[3 + k].points, e.points));

    // The selection's handle (the bottom-right corner of its frame, which lies 2 units
    // outside the text box and the picture) dragged so that the frame grows by half:
    // everything scales from the frame's top-left corner, ink widths and fonts too.
    const x0 = 750 + dx - 2,
      y0 = 750 + dy - 2,
      x1 = 1400 + dx + 2,
      y1 = 1355 + dy + 2;
    await drag(page, [
      [x1, y1],
      [x0 + (x1 - x0) * 1.5, y0 + (y1 - y0) * 1.5],
    ]);
    await eventually(() => file().strokesByPage[0][0].size > 8, "the resized selection on disk");
    const [a, t, pic] = file().strokesByPage[0];
    const k = (pic.points[1].x - pic.points[0].x) / 200,
      at = (v, o) => o + (v - o) * k;
    assert.ok(Math.abs(k - 1.5) < 0.05, `scaled by ${k}`);
    near(xy(pic), [
      { x: at(1200 + dx, x0), y: at(750 + dy, y0) },
      { x: at(1400 + dx, x0), y: at(850 + dy, y0) },
    ]);
    near([{ x: t.fontSize, y: a.size }], [{ x: 33 * k, y: 6 * k }]);
    near(
      [t.points[0], a.points[1]],
      [
        { x: at(750 + dx, x0), y: at(1300 + dy, y0) },
        { x: at(900 + dx, x0), y: at(850 + dy, y0) },
      ],
    );
    assert.deepEqual(file().strokesByPage[0].slice(3), outside);

    // What this app does not know stays: the page's key, the element's and the point's.
    const doc = file();
    assert.deepEqual(doc.futureKey, { kept: true });
    assert.equal(a.layer, 3);
    assert.equal(a.points[0].t, 9);
    await saved(page);
    await page.context().close();
  },
);

appTest("the cutting eraser splits a stroke where it passes into the pieces that remain", async () => {
  putPage(
    [
      ink(
        [
          [600, 1000],
          [1400, 1000],
        ],
        { layer: "kept" },
      ),
    ],
    ["Cut", "Cuts", "Line.jotwick"],
  );
  const page = await openWindow();
  await openPage(page, "Cut", "Cuts", "Line");
  const strokes = () => elements("Cut", "Cuts", "Line.jotwick");
  await tool(page, "Eraser");
  await tool(page, "Erase only where it passes");
  await drag(page, [
    [1000, 900],
    [1000, 1100],
  ]);
  await eventually(() => strokes().length === 2, "two pieces on disk");
  const [left, right] = strokes();
  // The eraser is 40 wide and the ink 6: 23 units either side of its path are gone,
  // up to one step of the points put into the crossed segment (23 / 3 units).
  const xs = (e) => e.points.map((p) => p.x),
    end = Math.max(...xs(left)),
    start = Math.min(...xs(right));
  assert.deepEqual([xs(left)[0], xs(right).at(-1)], [600, 1400]);
  assert.ok(
    end > 960 && start < 1040 && start - end > 46 && start - end < 62,
    `the cut runs from ${end} to ${start}`,
  );
  for (const e of [left, right])
    assert.deepEqual([e.layer, e.color, e.size, e.shape], ["kept", "#2457d6", 6, "freehand"]);

  // One undo brings the whole stroke back; whole-stroke erasing is still there.
  await page.keyboard.press("Control+z");
  await eventually(
    () => strokes().length === 1 && strokes()[0].points.length === 2,
    "the stroke whole again",
  );
  await tool(page, "Erase whole strokes");
  await drag(page, [
    [700, 950],
    [700, 1050],
  ]);
  await eventually(() => strokes().length === 0, "the stroke erased whole");
  await saved(page);
  await page.context().close();
});

appTest('a pen\'s pressure is stored per point as "p" and sets the drawn width', async () => {
  putPage([], ["Ink", "Strokes", "Pressure.jotwick"]);
  const page = await openWindow();
  await openPage(page, "Ink", "Strokes", "Pressure");
  await tool(page, "Pen");
  await page.getByRole("button", { name: "Size 16" }).click();
  const strokes = () => elements("Ink", "Strokes", "Pressure.jotwick");
  // Synthetic pointer events along y: light pressure on the left half, full on the right.
  const stroke = (y, pointerType, pressureAt) =>
    page.evaluate(
      async ({ y, pointerType, samples }) => {
        const v = document.getElementById("viewport");
        const fire = (type, [x, p]) =>
          v.dispatchEvent(
            new PointerEvent(type, {
              pointerId: 9,
              pointerType,
              isPrimary: true,
              bubbles: true,
              button: 0,
              buttons: type === "pointerup" ? 0 : 1,
              pressure: p,
              clientX: x,
              clientY: y,
            }),
          );
        fire("pointerdown", samples[0]);
        for (const s of samples.slice(1)) fire("pointermove", s);
        fire("pointerup", samples.at(-1));
      },
      { y, pointerType, samples: Array.from({ length: 21 }, (_, i) => [300 + i * 20, pressureAt(i / 20)]) },
    );
  const cases = [
    { pointerType: "pen", pressure: (t) => (t < 0.5 ? 0.1 : 1), p: [0.1, 1] },
    { pointerType: "pen", pressure: () => 0.5, p: [] }, // a pen without pressure
    { pointerType: "mouse", pressure: () => 0.5, p: [] },
  ];
  for (const [k, c] of cases.entries()) {
    await stroke(300 + k * 80, c.pointerType, c.pressure);
    await eventually(() => strokes().length === k + 1, `stroke ${k + 1} on disk`);
    const pts = strokes()[k].points;
    assert.deepEqual([...new Set(pts.map((p) => p.p).filter((p) => p !== undefined))], c.p, c.pointerType);
    if (!c.p.length)
      assert.ok(
        pts.every((p) => !("p" in p)),
        "no pressure key",
      );
  }
  // Ink pixels across the pressure stroke, on the light and on the heavy half.
  await page.locator('#viewport[data-state="ready"]').waitFor();
  const thickness = (x) =>
    page.evaluate(
      ([x, y]) => {
        const c = document.getElementById("view"),
          r = c.getBoundingClientRect(),
          k = c.width / r.width;
        const col = c
          .getContext("2d")
          .getImageData(
            Math.round((x - r.left) * k),
            Math.round((y - 30 - r.top) * k),
            1,
            Math.round(60 * k),
          ).data;
        let n = 0;
        for (let i = 0; i < col.length; i += 4) if (col[i] + col[i + 1] + col[i + 2] < 500) n++;
        return n / k;
      },
      [x, 300],
    );
  const [light, heavy] = await eventually(async () => {
    const w = [await thickness(400), await thickness(600)];
    return w[0] && w[1] && w;
  }, "the stroke drawn");
  assert.ok(heavy > 2.5 * light, `width ${light} px at pressure 0.1, ${heavy} px at 1`);
  await saved(page);
  await page.context().close();
});
