// Browser tests of copy and paste without clipboard permission and of files dropped on the
// page: each effect is read back from the store.
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  appTest,
  serverAndBrowser,
  openAppWindow,
  openPage,
  eventually,
  putPage,
  storeFiles,
  toClient,
} from "./harness.mjs";
import { solidPng } from "./pagefile.mjs";

let server, browser;
serverAndBrowser((s, b) => {
  server = s;
  browser = b;
});
const { onDisk, readDisk } = storeFiles(() => server);
const ink = (points, color) => ({
  color,
  opacity: 1,
  points: points.map(([x, y, p]) => ({ x, y, p })),
  shape: "freehand",
  size: 6,
  smooth: true,
});
const tool = (page, name) => page.locator("#toolbar").getByRole("button", { name, exact: true }).click();
const saved = (page) => page.locator('#saveState[data-state="saved"]').waitFor();

appTest(
  "copy then paste gives back the same strokes at the pointer, with no clipboard permission",
  async () => {
    const originals = [
      ink(
        [
          [400, 400, 0.2],
          [520, 470, 0.9],
          [600, 430, 0.5],
        ],
        "#2457d6",
      ),
      ink(
        [
          [450, 520, 0.4],
          [700, 560, 0.6],
        ],
        "#d62457",
      ),
    ];
    putPage(server, originals, ["Clip", "Own", "Ink.jotwick"]);
    const page = await openAppWindow(browser); // no clipboard permission is granted
    await openPage(page, "Clip", "Own", "Ink");
    await tool(page, "Select");
    await page.locator("#viewport").focus();
    await page.keyboard.press("Control+a");
    await page.keyboard.press("Control+c");
    const at = await toClient(page, 900, 900);
    await page.mouse.move(at.x, at.y);
    const target = await page.evaluate(({ x, y }) => {
      const v = document.getElementById("viewport"),
        r = v.getBoundingClientRect(),
        d = v.dataset;
      return {
        x: (x - r.left - +d.originX + v.scrollLeft) / +d.scale,
        y: (y - r.top - +d.originY + v.scrollTop) / +d.scale,
      };
    }, at);
    await page.keyboard.press("Control+v");
    const list = await eventually(() => {
      const l = readDisk("Clip", "Own", "Ink.jotwick").strokesByPage[0];
      return l.length === 4 && l;
    }, "the pasted strokes on disk");
    const pasted = list.slice(2);
    assert.ok(
      pasted.every((e) => e.shape === "freehand"),
      "strokes, not a picture",
    );
    // 1:1: every point moved by one offset, and every other key as it was.
    const dx = pasted[0].points[0].x - originals[0].points[0].x,
      dy = pasted[0].points[0].y - originals[0].points[0].y;
    pasted.forEach((e, k) => {
      assert.deepEqual({ ...e, points: undefined }, { ...originals[k], points: undefined });
      e.points.forEach((p, i) => {
        const o = originals[k].points[i];
        assert.ok(Math.abs(p.x - o.x - dx) <= 0.02 && Math.abs(p.y - o.y - dy) <= 0.02, "same shape");
        assert.equal(p.p, o.p);
      });
    });
    // At the pointer: the copy's top left corner (its ink's edge) is where the pointer was.
    const left = Math.min(...pasted.flatMap((e) => e.points.map((p) => p.x))),
      top = Math.min(...pasted.flatMap((e) => e.points.map((p) => p.y)));
    assert.ok(
      Math.abs(left - target.x) < 8 && Math.abs(top - target.y) < 8,
      `${left},${top} at ${JSON.stringify(target)}`,
    );
    await saved(page);
    await page.context().close();
  },
);

// A paste event holding only a picture, as a program that keeps nothing else gives it.
const pastePicture = (page, png) =>
  page.evaluate(async (data) => {
    const dt = new DataTransfer();
    dt.items.add(
      new File([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], "p.png", { type: "image/png" }),
    );
    document.dispatchEvent(
      new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }),
    );
  }, png);

appTest(
  "a pasted picture lands at the pointer; the picture of the page's own copy pastes its strokes",
  async () => {
    const stroke = ink(
      [
        [300, 300, 0.5],
        [420, 380, 0.5],
      ],
      "#2457d6",
    );
    putPage(server, [stroke], ["Clip", "Own", "Pictures.jotwick"]);
    const page = await openAppWindow(browser, { permissions: ["clipboard-read", "clipboard-write"] });
    await openPage(page, "Clip", "Own", "Pictures");
    const file = () => readDisk("Clip", "Own", "Pictures.jotwick").strokesByPage[0];
    const at = await toClient(page, 1000, 700);
    await page.mouse.move(at.x, at.y);
    await pastePicture(page, solidPng(30, 20, [0, 120, 0]).toString("base64"));
    const [, picture] = await eventually(() => file().length === 2 && file(), "the pasted picture on disk");
    assert.equal(picture.shape, "image");
    assert.ok(
      Math.abs(picture.points[0].x - 1000) < 1 && Math.abs(picture.points[0].y - 700) < 1,
      "at the pointer",
    );

    // The page's own copy, of which another program kept only the picture.
    await tool(page, "Select");
    await page.locator("#viewport").focus();
    await page.mouse.click(...Object.values(await toClient(page, 360, 340)));
    await page.keyboard.press("Control+c");
    const own = await eventually(
      () =>
        page.evaluate(async () => {
          const [item] = await navigator.clipboard.read();
          if (!item.types.includes("image/png")) return null;
          const bytes = new Uint8Array(await (await item.getType("image/png")).arrayBuffer());
          return btoa(String.fromCharCode(...bytes));
        }),
      "the picture of the copy",
    );
    const to = await toClient(page, 300, 1200);
    await page.mouse.move(to.x, to.y);
    await pastePicture(page, own);
    const [, , back] = await eventually(
      () => file().length === 3 && file(),
      "the strokes pasted from the picture",
    );
    assert.deepEqual({ ...back, points: undefined }, { ...stroke, points: undefined });
    // Another picture of the same size is a picture.
    const head = Buffer.from(own, "base64");
    await pastePicture(
      page,
      solidPng(head.readUInt32BE(16), head.readUInt32BE(20), [0, 0, 0]).toString("base64"),
    );
    const [, , , other] = await eventually(() => file().length === 4 && file(), "the other picture pasted");
    assert.equal(other.shape, "image");
    await saved(page);
    await page.context().close();
  },
);

appTest(
  "a dropped PDF goes to the section, a picture and another file onto the page where dropped",
  async () => {
    putPage(server, [], ["Drops", "Here", "Target.jotwick"]);
    const page = await openAppWindow(browser);
    await openPage(page, "Drops", "Here", "Target");
    const png = solidPng(20, 10, [200, 40, 40]).toString("base64");
    const pdf = Buffer.from("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n").toString("base64");
    const cases = [
      { name: "scan.pdf", type: "application/pdf", data: pdf, at: [300, 300] },
      { name: "dot.png", type: "image/png", data: png, at: [500, 600] },
      {
        name: "notes.txt",
        type: "text/plain",
        data: Buffer.from("plain words\n").toString("base64"),
        at: [800, 900],
      },
    ];
    for (const c of cases) {
      const at = await toClient(page, ...c.at);
      // Dragging over the page first: the overlay shows and nothing throws.
      await page.evaluate(
        ({ name, type, data, at }) => {
          const bytes = Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0));
          const dt = new DataTransfer();
          dt.items.add(new File([bytes], name, { type }));
          const target = document.getElementById("viewport");
          const fire = (kind) =>
            target.dispatchEvent(
              new DragEvent(kind, {
                dataTransfer: dt,
                clientX: at.x,
                clientY: at.y,
                bubbles: true,
                cancelable: true,
              }),
            );
          fire("dragenter");
          fire("dragover");
          fire("drop");
        },
        { ...c, at },
      );
    }
    await eventually(() => fs.existsSync(onDisk("Drops", "Here", "scan.pdf")), "the PDF in the section");
    assert.deepEqual(
      fs.readFileSync(onDisk("Drops", "Here", "scan.pdf")),
      Buffer.from(cases[0].data, "base64"),
    );
    await page.getByRole("button", { name: "scan", exact: true }).waitFor(); // shown in the sidebar
    const doc = await eventually(() => {
      const d = readDisk("Drops", "Here", "Target.jotwick");
      return (
        d.strokesByPage[0].length === 1 && Array.isArray(d.attachments) && d.attachments.length === 1 && d
      );
    }, "the picture and the attachment in the page file");
    const [picture] = doc.strokesByPage[0];
    assert.equal(picture.shape, "image");
    assert.ok(
      Math.abs(picture.points[0].x - 500) < 1 && Math.abs(picture.points[0].y - 600) < 1,
      "picture at the drop",
    );
    const [file] = doc.attachments;
    assert.deepEqual(
      { name: file.name, type: file.type, data: file.data },
      { name: "notes.txt", type: "text/plain", data: cases[2].data },
    );
    assert.ok(Math.abs(file.x - 800) < 1 && Math.abs(file.y - 900) < 1, "attachment at the drop");
    await page.locator("#pageLinks a.page-file", { hasText: "notes.txt" }).waitFor();
    await saved(page);
    await page.context().close();
  },
);
