// Rich text under node: which paragraphs count, list numbers, line breaking and layout,
// and the runs an editor's content is read back into. Widths come from a fake measure:
// every character is 10 units wide (20 in a bold font).
import test from "node:test";
import assert from "node:assert/strict";
import {
  breakLines,
  breakUnits,
  cleanRuns,
  isFormatted,
  layoutText,
  listLabels,
  parasOf,
  scaledRich,
  tagGlyph,
  todoAt,
} from "../../../web/src/richtext.js";

const measure = (t, font = "") => [...t].length * (/bold/.test(font) ? 20 : 10);
const lines = (runs, avail) =>
  breakLines(breakUnits(runs, measure), avail, measure).map((l) =>
    l.map((u) => u.parts.map((p) => p.t).join("")).join(""),
  );

test("paragraphs count only while they say what the text says", () => {
  const p = (...ts) => ({ runs: ts.map((t) => ({ t })) });
  const cases = [
    ["the texts joined with line feeds", { text: "ab\ncd", paras: [p("a", "b"), p("cd")] }, true],
    ["an empty paragraph", { text: "a\n", paras: [p("a"), { runs: [] }] }, true],
    ["a line break inside a run", { text: "a\nb", paras: [p("a\nb")] }, true],
    ["text edited since", { text: "ab\nce", paras: [p("ab"), p("cd")] }, false],
    ["a paragraph missing", { text: "ab\ncd", paras: [p("ab")] }, false],
    ["not a list", { text: "a", paras: { runs: [{ t: "a" }] } }, false],
    ["a run without text", { text: "a", paras: [{ runs: [{ t: "a" }, { b: true }] }] }, false],
    ["a paragraph without runs", { text: "", paras: [{ style: "h1" }] }, false],
    ["an empty list", { text: "", paras: [] }, false],
    ["no text", { paras: [p("a")] }, false],
  ];
  for (const [what, e, counts] of cases) assert.equal(parasOf(e) !== null, counts, what);
});

test("lines break by word, between CJK characters, at line feeds and inside too long words", () => {
  const cases = [
    ["no wrapping", [{ t: "one two three" }], Infinity, ["one two three"]],
    ["by word, spaces hang", [{ t: "one two three" }], 70, ["one two ", "three"]],
    ["a word across runs stays whole", [{ t: "x ab" }, { t: "cd" }], 50, ["x ", "abcd"]],
    ["CJK between characters", [{ t: "你好世界" }], 25, ["你好", "世界"]],
    ["CJK after a word", [{ t: "ab你好" }], 30, ["ab你", "好"]],
    ["a line feed", [{ t: "a\nb" }], Infinity, ["a", "b"]],
    ["a word wider than the line", [{ t: "abcdefg hi" }], 30, ["abc", "def", "g ", "hi"]],
    ["an empty paragraph is one line", [], 50, [""]],
  ];
  for (const [what, runs, avail, want] of cases) assert.deepEqual(lines(runs, avail), want, what);
});

test("list items are numbered per indent, restarted by a start, ended by other paragraphs", () => {
  const num = (more = {}, indent = 0) => ({ runs: [], indent, list: { type: "number", ...more } });
  const cases = [
    ["count on", [num(), num(), num()], ["1.", "2.", "3."]],
    ["from the first's start", [num({ start: 4 }), num()], ["4.", "5."]],
    ["a start restarts", [num(), num({ start: 1 })], ["1.", "1."]],
    [
      "a nested list between",
      [num(), num({ format: "a)" }, 1), num({ format: "a)" }, 1), num()],
      ["1.", "a)", "b)", "2."],
    ],
    ["a plain paragraph ends it", [num(), { runs: [] }, num()], ["1.", "", "1."]],
    ["formats", [num({ format: "I." }), num({ format: "A." }), num({ format: "i)" })], ["I.", "B.", "iii)"]],
    [
      "bullets",
      [
        { runs: [], list: { type: "bullet" } },
        { runs: [], list: { type: "bullet", glyph: "◦" } },
      ],
      ["•", "◦"],
    ],
  ];
  for (const [what, paras, want] of cases) assert.deepEqual(listLabels(paras), want, what);
});

test("the layout sizes the box, wraps at wrapW, aligns, and finds a to-do's box", () => {
  const e = {
    points: [{ x: 0, y: 0 }],
    fontSize: 10,
    wrapW: 100,
    text: "Title\nabc def ghi\nend",
    paras: [
      { style: "h1", runs: [{ t: "Title" }] },
      { tag: { type: "todo" }, runs: [{ t: "abc def ghi" }] },
      { align: "right", runs: [{ t: "end" }] },
    ],
  };
  const lay = layoutText(e, measure);
  assert.equal(lay.boxW, 100 + 12, "as wide as wrapW and the padding");
  assert.equal(lay.lines.length, 4, "the to-do wraps once");
  assert.ok(lay.lines[0].h > lay.lines[1].h, "a heading is taller");
  assert.equal(lay.lines[1].x, lay.lines[2].x, "a wrapped line starts where its paragraph does");
  assert.ok(lay.lines[1].x > 6, "after the check box");
  assert.equal(lay.lines[3].x + lay.lines[3].w, 106, "aligned right");
  const box = lay.markers.find((m) => m.tag);
  assert.equal(todoAt(lay, box.x + 5, box.mid), 1);
  assert.equal(todoAt(lay, 90, box.mid), -1);
  const plain = layoutText({ points: [{ x: 0, y: 0 }], fontSize: 10, text: "ab\nabcd" }, measure);
  assert.equal(plain.boxW, 40 + 12, "without wrapW as wide as its longest line");
});

test("a tag shows its shape's symbol, else its type's, else a generic flag", () => {
  const cases = [
    [{ type: "todo", done: true, shape: 13 }, "☑"],
    [{ type: "tag", label: "super", shape: 13 }, "★"],
    [{ type: "tag", label: "Idea", shape: 21 }, "💡"],
    [{ type: "question" }, "?"],
    [{ type: "tag", shape: 999 }, "⚑"],
    [{ type: "tag", shape: "toString" }, "⚑"],
  ];
  for (const [tag, glyph] of cases) assert.equal(tagGlyph(tag), glyph, JSON.stringify(tag));
});

test("runs read back drop empty text and false keys and join neighbours alike", () => {
  assert.deepEqual(
    cleanRuns([
      { t: "a", b: true, i: false },
      { t: "b", b: true },
      { t: "" },
      { t: "c", href: "" },
      { t: "d" },
    ]),
    [{ t: "ab", b: true }, { t: "cd" }],
  );
  const cases = [
    ["plain runs", [{ runs: [{ t: "a" }] }, { runs: [] }], false],
    ["a normal style", [{ style: "p", align: "left", indent: 0, runs: [{ t: "a" }] }], false],
    ["a bold run", [{ runs: [{ t: "a", b: true }] }], true],
    ["a heading", [{ style: "h2", runs: [] }], true],
    ["a to-do", [{ tag: { type: "todo" }, runs: [] }], true],
    ["an indent", [{ indent: 1, runs: [] }], true],
    ["a key kept from the file", [{ spacing: 2, runs: [] }], true],
  ];
  for (const [what, paras, want] of cases) assert.equal(isFormatted(paras), want, what);
});

test("scaling a table scales the own sizes of its cells' runs; cells whose paragraphs do not count stay plain", () => {
  const e = {
    cells: [["a", "b"]],
    cellParas: [[[{ runs: [{ t: "a", size: 20, b: true }] }], [{ runs: [{ t: "other", size: 20 }] }]]],
  };
  assert.deepEqual(scaledRich(e, 1.5).cellParas, [[[{ runs: [{ t: "a", size: 30, b: true }] }], null]]);
  assert.equal(scaledRich({ cells: [["a"]] }, 2).cellParas, undefined);
});
