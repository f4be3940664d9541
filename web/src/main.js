// The page's script: its parts, set up in this order (each hooks itself into the page as
// it loads), then start(), which opens the notebooks and the last page.
import "./helpers.js";
import "./dom.js";
import "./errors.js";
import "./api.js";
import "./presence.js";
import "./pagefile.js";
import "./settings.js";
import "./geometry.js";
import "./layout.js";
import "./state.js";
import "./elements.js";
import "./render/tiles.js";
import "./links.js";
import "./render/painters.js";
import "./render/live.js";
import "./changes.js";
import "./autosave.js";
import "./tools/toolbar.js";
import "./tools/hit.js";
import "./tools/selection.js";
import "./tools/pointer.js";
import "./tools/pen.js";
import "./tools/eraser.js";
import "./tools/select.js";
import "./tools/lasso.js";
import "./zoom.js";
import "./textbox.js";
import "./pictures.js";
import "./clipboard.js";
import "./serial.js";
import "./sidebar/tree.js";
import "./sidebar/dragdrop.js";
import "./sidebar/menus.js";
import "./sidebar/names.js";
import "./sidebar/keyboard.js";
import "./sidebar/manage.js";
import "./open.js";
import "./import.js";
import "./keys.js";
import "./upkeep.js";
import "./search.js";
import "./print.js";
import "./record.js";
import { api } from "./api.js";
import { earlyAnswers } from "./early-answers.js";
import { fitSidebarToWindow } from "./keys.js";
import { namesPage } from "./lastpage.js";
import { openFile, showMode, updateEmptyState } from "./open.js";
import { watchOutside } from "./outside.js";
import { recInit } from "./record.js";
import { painterEarly } from "./render/painters.js";
import { viewDrawnOr } from "./render/tiles.js";
import { applyTheme, loadSettings, saving, settings } from "./settings.js";
import { expanded, fetchTree, findSection, keyOf, refreshTree, renderTree, sidebar } from "./sidebar/tree.js";
import { view } from "./state.js";
import { setTool } from "./tools/toolbar.js";
import { unsavedStart } from "./unsaved.js";
import { upkeepStart } from "./upkeep.js";

async function start() {
  // Marks of the way to the first view, for the benchmark: script run, file read, page
  // inflated and parsed (when a painter read it), page laid out, view asked of the painters.
  performance.mark("skeinfold-script-run");
  showMode("empty");
  // The tree, the settings and then the last page were asked for at once, before this
  // script ran (earlyAnswers).
  const tree = fetchTree(earlyAnswers.tree);
  tree.catch(() => {});
  await loadSettings(earlyAnswers.config);
  applyTheme();
  setTool(settings.tool);
  // The settings just read need no saving; saved now, they would also keep an earlier
  // version's settings from being brought over.
  clearTimeout(saving.settingsTimer);
  saving.settingsTimer = 0;
  const last = settings.lastPage;
  const named = namesPage(last);
  // Read while the tree loads; a failed early read is left to openFile to answer.
  const asked = named ? await earlyAnswers.page.catch(() => null) : null;
  const same =
    !!asked && asked.notebook === last.notebook && asked.section === last.section && asked.file === last.file;
  // The page the first painter read and parsed while this script loaded; read here when
  // it could not.
  const parsed = same && asked.painter ? await painterEarly() : null;
  const early =
    named && !parsed
      ? api.read(last.notebook, last.section, last.file, same ? asked.read : null).catch(() => null)
      : null;
  // A page whose file was read opens at once, while the tree is shown; otherwise the
  // tree tells whether the page is still there to be opened (and the failure told).
  if (parsed || (early && (await early))) {
    // The tree is built once the page's first view is drawn: built meanwhile, it would take
    // time from the painters (the window may have two cores for all three).
    sidebar.held = true;
    try {
      await openFile(last.notebook, last.section, last.file, { early, parsed });
      if (view.cur) await viewDrawnOr(2000);
    } finally {
      sidebar.held = false;
    }
    await refreshTree(tree);
    const row = document.querySelector(".row.current");
    if (row) row.scrollIntoView({ block: "nearest" });
  } else {
    await refreshTree(tree);
    const section = named && findSection(last.notebook, last.section);
    if (view.openSeq === 0 && section && section.files.some((f) => f.name === last.file)) {
      await openFile(last.notebook, last.section, last.file, { early });
    } else {
      updateEmptyState();
      if (sidebar.tree.notebooks.length === 1) {
        expanded.add(keyOf(sidebar.tree.notebooks[0].name));
        renderTree();
      }
    }
  }
  document.documentElement.dataset.started = "true";
  unsavedStart();
  watchOutside();
  // Updates and the move of older browser data wait until the page is drawn.
  if (view.cur) viewDrawnOr(5000).then(upkeepStart);
  else upkeepStart();
}
// The sidebar as wide a window wants it, once every part is set up.
fitSidebarToWindow();
// The Record control once start-up knows whether this window is on this computer (a window
// from elsewhere has been given the password by then).
start().finally(recInit);
