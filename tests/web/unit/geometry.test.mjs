// Page geometry under node: client points to sheet units, and the extent of a page's content.
import test from "node:test";
import assert from "node:assert/strict";
import { PAD, SHEET_GAP, SHEET_H, pagePoint } from "../../../web/src/geometry.js";
import { contentExtent } from "../../../web/src/elements.js";

test("a client point is found on its sheet, in that sheet's page units", () => {
  // Two sheets at half scale; the sheets start 100 px into the sizer, which is scrolled
  // 40 px to the left and 500 px up in a viewport at client (10, 20).
  const view = { scale: 0.5, originX: 100, sheetTops: [0, SHEET_H + SHEET_GAP] };
  const origin = { left: 10 - 40, top: 20 - 500 };
  const client = (x, y) => [origin.left + view.originX + x * view.scale, origin.top + PAD + y * view.scale];
  const cases = [
    ["top left of the first sheet", client(0, 0), -1, { s: 0, x: 0, y: 0 }],
    ["inside the first sheet", client(1200, 3000), -1, { s: 0, x: 1200, y: 3000 }],
    [
      "in the gap, nearer the first",
      client(50, SHEET_H + SHEET_GAP / 2 - 2),
      -1,
      { s: 0, x: 50, y: SHEET_H + SHEET_GAP / 2 - 2 },
    ],
    [
      "in the gap, nearer the second",
      client(50, SHEET_H + SHEET_GAP / 2),
      -1,
      { s: 1, x: 50, y: -SHEET_GAP / 2 },
    ],
    ["on the second sheet", client(-20, SHEET_H + SHEET_GAP + 400), -1, { s: 1, x: -20, y: 400 }],
    [
      "asked for the first sheet while over the second",
      client(0, SHEET_H + SHEET_GAP + 400),
      0,
      { s: 0, x: 0, y: SHEET_H + SHEET_GAP + 400 },
    ],
  ];
  for (const [what, [cx, cy], sheet, want] of cases)
    assert.deepEqual(pagePoint(origin, view, cx, cy, sheet), want, what);
});

test("the content extent is the left and right edge of all sheets' elements", () => {
  const ink = (x0, x1, size = 2) => ({
    shape: "freehand",
    size,
    points: [
      { x: x0, y: 700 },
      { x: x1, y: 900 },
    ],
  });
  const text = (x, boxW) => ({ text: "t", boxW, boxH: 40, points: [{ x, y: 600 }] });
  const cases = [
    ["no elements", [[], []], [Infinity, -Infinity]],
    [
      "elements without points count for nothing",
      [[{ shape: "freehand", points: [] }]],
      [Infinity, -Infinity],
    ],
    ["ink grows by half its width and 2", [[ink(600, 1000, 4)]], [596, 1004]],
    ["a text box by its width", [[text(800, 300)]], [798, 1102]],
    ["over all sheets", [[ink(900, 1000)], [], [ink(600, 700), text(2000, 100)]], [597, 2102]],
  ];
  for (const [what, sheets, want] of cases) assert.deepEqual(contentExtent(sheets), want, what);
});
