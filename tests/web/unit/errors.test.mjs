// A failure told in the user's words, with the technical text behind it.
import test from "node:test";
import assert from "node:assert/strict";
import { plainError } from "../../../web/src/errors.js";

const status = (code, message = "request failed") => Object.assign(new Error(message), { status: code });

test("failures are worded for the user, the technical text kept apart", () => {
  const cases = [
    [
      "the server is gone",
      new TypeError("Failed to fetch"),
      {},
      /^Skeinfold is not running\. Start it again/,
      "Failed to fetch",
    ],
    [
      "gone while saving",
      new TypeError("Failed to fetch"),
      { saving: true },
      /your changes are kept and will be saved/,
      "Failed to fetch",
    ],
    [
      "a damaged OneNote file",
      new Error("onenote: bad header"),
      {},
      /^This OneNote file is damaged/,
      "onenote: bad header",
    ],
    [
      "a damaged page",
      Object.assign(new Error("bad zip"), { damagedPage: true }),
      {},
      /^This page file is damaged/,
      "bad zip",
    ],
    ["a page gone", status(404, "file not found"), {}, /^This page is no longer there/, "file not found"],
    ["too large", status(413), {}, /at most 200 MB/, "request failed"],
    [
      "the disk, while saving",
      status(507),
      { saving: true },
      /Your changes are kept; Skeinfold tries again/,
      "request failed",
    ],
    ["the disk", status(500), {}, /^Skeinfold could not do this on the disk\.$/, "request failed"],
    [
      "the server's own words: a sentence, no details",
      status(409, "a page of that name is already there"),
      {},
      /^A page of that name is already there\.$/,
      "",
    ],
    ["already a sentence", status(400, "Name refused!"), {}, /^Name refused!$/, ""],
    ["not an Error", "something odd", {}, /^Something odd\.$/, ""],
  ];
  for (const [what, err, options, text, details] of cases) {
    const p = plainError(err, options);
    assert.match(p.text, text, what);
    assert.equal(p.details, details, what);
  }
});
