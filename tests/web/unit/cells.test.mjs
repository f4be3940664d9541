// The table editor's model under node: rows and columns inserted and deleted keep the cells,
// the column widths and the shading aligned; the keys a table box is written with.
import test from "node:test";
import assert from "node:assert/strict";
import {
  deleteColumn,
  deleteRow,
  insertColumn,
  insertRow,
  tableKeys,
  tableModel,
  withColumnWidth,
} from "../../../web/src/editor/cells.js";

const Y = "#ffee00";
// Two rows of three cells: each cell's text names its place; the middle one of row 0 is shaded.
const base = () =>
  tableModel({
    cells: [
      ["a", "b", "c"],
      ["d", "e", "f"],
    ],
    colW: [100, 200, 300],
    shade: [[null, Y, null]],
  });

test("a file's table reads as full rows, a width a column and a shade a cell", () => {
  const m = tableModel(
    { cells: [["a", "b"], ["c"]], colW: [50, "x"], shade: [["red", "#abcdef"]] },
    [0, 77.4],
  );
  assert.deepEqual(m.cells, [
    ["a", "b"],
    ["c", ""],
  ]);
  assert.deepEqual(m.colW, [50, 77], "a missing width is the drawn one");
  assert.deepEqual(m.shade, [
    [null, "#abcdef"],
    [null, null],
  ]);
});

test("inserting and deleting rows and columns keeps widths and shading with their cells", () => {
  const cases = [
    [
      "row above 0",
      (m) => insertRow(m, 0),
      [
        ["", "", ""],
        ["a", "b", "c"],
        ["d", "e", "f"],
      ],
      [100, 200, 300],
      [
        [null, null, null],
        [null, Y, null],
        [null, null, null],
      ],
    ],
    [
      "row below 1",
      (m) => insertRow(m, 2),
      [
        ["a", "b", "c"],
        ["d", "e", "f"],
        ["", "", ""],
      ],
      [100, 200, 300],
      [
        [null, Y, null],
        [null, null, null],
        [null, null, null],
      ],
    ],
    [
      "column left of 1",
      (m) => insertColumn(m, 1),
      [
        ["a", "", "b", "c"],
        ["d", "", "e", "f"],
      ],
      [100, 200, 200, 300],
      [
        [null, null, Y, null],
        [null, null, null, null],
      ],
    ],
    [
      "column right of 2",
      (m) => insertColumn(m, 3),
      [
        ["a", "b", "c", ""],
        ["d", "e", "f", ""],
      ],
      [100, 200, 300, 300],
      [
        [null, Y, null, null],
        [null, null, null, null],
      ],
    ],
    ["delete row 0", (m) => deleteRow(m, 0), [["d", "e", "f"]], [100, 200, 300], [[null, null, null]]],
    [
      "delete column 1",
      (m) => deleteColumn(m, 1),
      [
        ["a", "c"],
        ["d", "f"],
      ],
      [100, 300],
      [
        [null, null],
        [null, null],
      ],
    ],
  ];
  for (const [what, op, cells, colW, shade] of cases) {
    const before = base();
    const m = op(before);
    assert.deepEqual(m, { cells, colW, shade }, what);
    assert.deepEqual(before, base(), `${what}: the model it was made from stays`);
  }
});

test("deleting the last row or column leaves no table", () => {
  const one = tableModel({ cells: [["a"]] });
  assert.equal(deleteRow(one, 0), null);
  assert.equal(deleteColumn(one, 0), null);
  assert.ok(deleteRow(base(), 1));
});

test("a table box's keys: cells without trailing white space, text as the grid reads it, shade only when used", () => {
  const m = {
    cells: [
      ["a ", "b\n"],
      ["", ""],
    ],
    colW: [10, 20],
    shade: [
      [null, null],
      [null, null],
    ],
  };
  assert.deepEqual(tableKeys(m), {
    cells: [
      ["a", "b"],
      ["", ""],
    ],
    colW: [10, 20],
    text: "a  |  b\n  |",
  });
  assert.deepEqual(tableKeys(base()).shade, [
    [null, Y, null],
    [null, null, null],
  ]);
});

// Rich cells: the same table with cell (0, 1) bold and cell (1, 2) a link.
const B = [{ runs: [{ t: "b", b: true }] }],
  F = [{ runs: [{ t: "f", href: "https://example.com/" }] }];
const rich = () =>
  tableModel({
    cells: [
      ["a", "b", "c"],
      ["d", "e", "f"],
    ],
    colW: [100, 200, 300],
    cellParas: [
      [null, B, null],
      [null, null, F],
    ],
  });

test("a file's cell paragraphs count only where they hold the cell's text", () => {
  const m = tableModel({
    cells: [["a", "b", "c "]],
    cellParas: [[[{ runs: [{ t: "other", b: true }] }], B, [{ runs: [{ t: "c", i: true }] }]], "x"],
  });
  assert.deepEqual(m.paras, [[null, B, [{ runs: [{ t: "c", i: true }] }]]]);
  assert.equal(tableModel({ cells: [["a"]], cellParas: "no" }).paras, undefined, "no cell paragraphs");
});

test("inserting and deleting rows and columns keeps the cells' paragraphs with their cells", () => {
  const cases = [
    [
      "row above 0",
      (m) => insertRow(m, 0),
      [
        [null, null, null],
        [null, B, null],
        [null, null, F],
      ],
    ],
    [
      "row below 1",
      (m) => insertRow(m, 2),
      [
        [null, B, null],
        [null, null, F],
        [null, null, null],
      ],
    ],
    [
      "column left of 1",
      (m) => insertColumn(m, 1),
      [
        [null, null, B, null],
        [null, null, null, F],
      ],
    ],
    ["delete row 0", (m) => deleteRow(m, 0), [[null, null, F]]],
    [
      "delete column 1",
      (m) => deleteColumn(m, 1),
      [
        [null, null],
        [null, F],
      ],
    ],
    [
      "column 1 wider",
      (m) => withColumnWidth(m, 1, 250.4, 40),
      [
        [null, B, null],
        [null, null, F],
      ],
    ],
  ];
  for (const [what, op, paras] of cases) {
    const m = op(rich());
    assert.deepEqual(m.paras, paras, what);
    assert.equal(m.paras.length, m.cells.length, `${what}: a row of paragraphs a row`);
    m.paras.forEach((r, i) =>
      assert.equal(r.length, m.cells[i].length, `${what}: a cell's paragraphs a cell`),
    );
  }
  assert.deepEqual(withColumnWidth(rich(), 1, 10, 40).colW, [100, 40, 300], "no narrower than the least");
});

test("a table box's keys: cellParas only when a cell is formatted, cells holding each cell's text", () => {
  const edited = {
    ...rich(),
    // as the editor reads its cells: plain paragraphs, and a formatted cell typed into
    paras: [
      [[{ runs: [{ t: "a" }] }], [{ runs: [{ t: "bold", b: true }] }, { runs: [] }], null],
      [null, null, F],
    ],
  };
  const keys = tableKeys(edited);
  assert.deepEqual(keys.cells, [
    ["a", "bold", "c"],
    ["d", "e", "f"],
  ]);
  assert.deepEqual(keys.cellParas, [
    [null, [{ runs: [{ t: "bold", b: true }] }], null],
    [null, null, F],
  ]);
  assert.equal(keys.text, "a  |  bold  |  c\nd  |  e  |  f");
  const plain = {
    ...rich(),
    paras: [
      [[{ runs: [{ t: "a" }] }], null, null],
      [null, null, null],
    ],
  };
  assert.equal("cellParas" in tableKeys(plain), false, "nothing formatted: no cellParas");
  // What it writes reads back as the same model.
  assert.deepEqual(tableModel({ ...keys }).paras, keys.cellParas);
});
