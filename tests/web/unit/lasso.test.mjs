// The lasso's containment rule under node: nine in ten of an element's points inside.
import test from "node:test";
import assert from "node:assert/strict";
import { lassoHolds, lassoPicks } from "../../../web/src/tools/lasso.js";

// A square loop from (0, 0) to (1000, 1000).
const loop = [
  { x: 0, y: 0 },
  { x: 1000, y: 0 },
  { x: 1000, y: 1000 },
  { x: 0, y: 1000 },
];
// A horizontal stroke of n points from x0 in steps of 10 at y = 500.
const stroke = (x0, n) => ({
  shape: "freehand",
  size: 2,
  points: Array.from({ length: n }, (_, i) => ({ x: x0 + 10 * i, y: 500 })),
});

test("the lasso takes an element when nine in ten of its points are inside", () => {
  const cases = [
    ["all inside", stroke(100, 20), true],
    ["its end clipped: 18 of 20 inside", stroke(820, 20), true],
    ["17 of 20 inside", stroke(830, 20), false],
    ["only crossed: half inside", stroke(900, 20), false],
    ["outside", stroke(1100, 20), false],
    ["no points", { shape: "freehand", points: [] }, false],
    [
      "a picture inside, by its frame",
      {
        shape: "image",
        points: [
          { x: 100, y: 100 },
          { x: 600, y: 400 },
        ],
      },
      true,
    ],
    ["a text box reaching out", { text: "t", boxW: 900, boxH: 50, points: [{ x: 500, y: 100 }] }, false],
  ];
  for (const [what, e, held] of cases) assert.equal(lassoHolds(loop, e), held, what);
});

test("a loop is read even-odd: a hole left by a figure-eight holds nothing", () => {
  // Two lobes crossing in the middle: points in either lobe are inside.
  const eight = [
    { x: 0, y: 0 },
    { x: 1000, y: 1000 },
    { x: 1000, y: 0 },
    { x: 0, y: 1000 },
  ];
  assert.equal(
    lassoHolds(eight, {
      shape: "freehand",
      points: [
        { x: 100, y: 500 },
        { x: 150, y: 500 },
      ],
    }),
    true,
  );
  assert.equal(
    lassoHolds(eight, {
      shape: "freehand",
      points: [
        { x: 500, y: 100 },
        { x: 500, y: 150 },
      ],
    }),
    false,
  );
});

test("a sheet's background pictures are never taken by the lasso", () => {
  const bg = {
    shape: "image",
    bg: true,
    points: [
      { x: 100, y: 100 },
      { x: 600, y: 400 },
    ],
  };
  const ink = stroke(100, 20);
  assert.deepEqual(lassoPicks(loop, [bg, ink, stroke(1100, 5)]), [ink]);
});
