// Section names grouped by their "Group › " prefixes, in the sections' order.
import assert from "node:assert/strict";
import { test } from "node:test";
import { groupSections } from "../../../web/src/sidebar/groups.js";

// An item list as a compact shape: a section as its label, a group as [name, ...items].
const shape = (items) =>
  items.map((i) => (i.section ? i.label : [i.group + "@" + i.path, ...shape(i.items)]));
const sections = (...names) => names.map((name) => ({ name }));

test("sections group by their prefixes, a group where its first section is", () => {
  const cases = [
    [
      ["Plain", "Other"],
      ["Plain", "Other"],
    ],
    [
      ["A › One", "Plain", "A › Two", "B › x"],
      [["A@A", "One", "Two"], "Plain", ["B@B", "x"]],
    ],
    [["A › B › Deep", "A › Top", "A › B › Deeper"], [["A@A", ["B@A › B", "Deep", "Deeper"], "Top"]]],
    // not a group: nothing before or after the mark, or a mark without its spaces
    [
      [" › Lead", "Trail › ", "A›B"],
      [" › Lead", "Trail › ", "A›B"],
    ],
  ];
  for (const [names, want] of cases)
    assert.deepEqual(shape(groupSections(sections(...names))), want, names.join(", "));
});

test("each section keeps its own object and full name", () => {
  const list = sections("G › S");
  const [g] = groupSections(list);
  assert.equal(g.items[0].section, list[0]);
  assert.equal(g.items[0].section.name, "G › S");
});
