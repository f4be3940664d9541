// Edits made in one window replayed on the version another window saved.
import test from "node:test";
import assert from "node:assert/strict";
import { replayEdits, takeTallerHeights } from "../../../web/src/replay.js";

const a = { points: [{ x: 1, y: 1 }], color: "#a" },
  b = { points: [{ x: 2, y: 2 }], color: "#b" };
const c = { points: [{ x: 3, y: 3 }], color: "#c" },
  a2 = { ...a, color: "#a2" };
const key = (e) => (e === null ? null : JSON.stringify(e));
// An edit as the page keeps it: sheet s, index i, the element before and after (as JSON).
const edit = (s, i, before, after) => ({ s, i, before: key(before), after: key(after) });

test("edits are replayed on another version of the page", () => {
  const cases = [
    ["an added element is added at its place", [[a, b]], [edit(0, 1, null, c)], [[a, c, b]], 0],
    ["one the version has already is not added twice", [[a, c]], [edit(0, 1, null, c)], [[a, c]], 0],
    ["added on a sheet the version does not have yet", [[a]], [edit(2, 0, null, c)], [[a], [], [c]], 0],
    ["a removed element is removed", [[a, b]], [edit(0, 0, a, null)], [[b]], 0],
    ["one the version no longer has stays removed", [[b]], [edit(0, 0, a, null)], [[b]], 0],
    ["a replaced element is replaced where it is", [[b, a]], [edit(0, 0, a, a2)], [[b, a2]], 0],
    ["a replacement the version has already is taken once", [[a, a2]], [edit(0, 0, a, a2)], [[a2]], 0],
    [
      "an edit of an element the version no longer has is kept beside it",
      [[b]],
      [edit(0, 0, a, a2)],
      [[b, a2]],
      1,
    ],
    ["edits in order", [[a]], [edit(0, 1, null, b), edit(0, 1, b, c), edit(0, 0, a, null)], [[c]], 0],
  ];
  for (const [what, sheets, edits, want, kept] of cases) {
    const doc = { strokesByPage: structuredClone(sheets) };
    assert.equal(replayEdits(doc, edits), kept, what);
    assert.deepEqual(doc.strokesByPage, want, what);
  }
});

test("replayed edits keep the taller height of each sheet", () => {
  const cases = [
    ["mine taller on one, theirs on another", [0, 900], [400, 100], [400, 900], true],
    ["theirs only", undefined, [0, 300], [0, 300], false],
    ["mine no taller", [0, 300], [0, 300], [0, 300], false],
    ["mine only, with a sheet theirs lacks", [200, 500], undefined, [200, 500], true],
    ["neither", undefined, undefined, undefined, false],
  ];
  for (const [what, mine, theirs, want, grew] of cases) {
    const doc = { strokesByPage: [[], []], ...(theirs ? { pageExtra: theirs } : {}) };
    assert.equal(takeTallerHeights(doc, mine), grew, what);
    assert.deepEqual(doc.pageExtra, want, what);
  }
});
