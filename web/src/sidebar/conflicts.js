// What the sidebar shows of a sync engine's work at a page: a page whose content is not on
// this computer yet is greyed, and a conflict copy the server could not fold into its page
// is a mark on the page whose menu keeps the page, the copy, or both.
import { request } from "../api.js";
import { el } from "../dom.js";
import { showError } from "../errors.js";
import { baseName } from "../helpers.js";
import { openMenu } from "./menus.js";

// Settles one copy; what is not kept goes to the trash ("Recently deleted").
async function keep(nb, sec, file, copy, what, refresh) {
  try {
    await request("/api/conflict", {
      method: "POST",
      json: { notebook: nb, section: sec, file, copy: copy.file, keep: what },
    });
  } catch (err) {
    showError(err);
  }
  await refresh();
}

function conflictMark(nb, sec, entry, copy, refresh) {
  const mark = el(
    "button",
    {
      type: "button",
      class: "conflict-mark",
      "aria-label": `Conflicting copy of ${baseName(entry.name)}`,
      title: `Changed on another computer at the same time: ${copy.file} (${copy.why})`,
      "aria-haspopup": "menu",
    },
    "!",
  );
  mark.addEventListener("click", (e) => {
    e.stopPropagation();
    openMenu(mark, [
      { label: "Keep this page", action: () => keep(nb, sec, entry.name, copy, "page", refresh) },
      { label: "Keep the other copy", action: () => keep(nb, sec, entry.name, copy, "copy", refresh) },
      { label: "Keep both", action: () => keep(nb, sec, entry.name, copy, "both", refresh) },
    ]);
  });
  return mark;
}

// Adds the marks of the tree entry `entry` to its page row.
export function markPage(row, nb, sec, entry, refresh) {
  if (!entry) return;
  if (entry.placeholder) {
    row.classList.add("placeholder");
    row.title = `${entry.name}: not downloaded yet`;
  }
  for (const copy of Array.isArray(entry.conflicts) ? entry.conflicts : [])
    row.append(conflictMark(nb, sec, entry, copy, refresh));
}
