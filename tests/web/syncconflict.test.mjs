// The sidebar's marks of a sync engine's work: a conflict copy the server could not fold is
// a mark on its page whose menu settles it, and a page not downloaded yet is greyed.
import assert from "node:assert/strict";
import fs from "node:fs";
import {
  appTest,
  serverAndBrowser,
  openAppWindow,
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
const { onDisk } = storeFiles(() => server);
const COPY = "Plan.sync-conflict-20270104-135256-EYMP47R.jotwick";

appTest("a conflict copy left is a mark on its page; Keep both makes it a page of its own", async () => {
  putPage(server, [], ["N", "S", "Plan.jotwick"]);
  fs.writeFileSync(onDisk("N", "S", COPY), "PK\u0003\u0004 cut off");
  fs.writeFileSync(onDisk("N", "S", ".Ghost.jotwick.icloud"), "stand-in");
  const w = await openAppWindow(browser);
  await expand(w, "notebook", "N");
  await expand(w, "section", "S");
  const tree = w.locator("#tree");
  assert.equal(await tree.getByRole("button", { name: "Plan.sync-conflict", exact: false }).count(), 0);
  assert.match(await tree.locator(".row.placeholder").textContent(), /Ghost/);

  await tree.getByRole("button", { name: "Ghost", exact: true }).click();
  await w.getByText("This page is not downloaded yet").waitFor();

  await tree.getByRole("button", { name: "Conflicting copy of Plan" }).click();
  await w.getByRole("menuitem", { name: "Keep both" }).click();
  await eventually(() => !fs.existsSync(onDisk("N", "S", COPY)), "the copy to become a page");
  const kept = fs.readdirSync(onDisk("N", "S")).filter((f) => f.startsWith("Plan (conflict "));
  assert.equal(kept.length, 1);
  await tree.getByRole("button", { name: kept[0].replace(/\.jotwick$/, ""), exact: true }).waitFor();
  assert.equal(await tree.getByRole("button", { name: "Conflicting copy of Plan" }).count(), 0);
  await w.context().close();
});
