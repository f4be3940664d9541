import { api, request } from "./api.js";
import { $ } from "./dom.js";
import { clearTiles } from "./render/tiles.js";
import { view } from "./state.js";

/* =====================================================================
   Settings, kept by the server in app.config
   ===================================================================== */
export const PEN_COLORS = ["#1a1a2e", "#2457d6", "#d3302f", "#16834a", "#8b3fd9", "#e07b00"];
export const HL_COLORS = ["#ffe23d", "#7df08a", "#6fd3ff", "#ff8fd6", "#ffb547"];
export const SIZES = {
  pen: [3, 6, 10, 16, 26],
  highlighter: [20, 34, 54],
  eraser: [16, 40, 90],
  text: [24, 33, 48, 66],
};
export const settings = {
  theme: "", // "light" or "dark" once chosen; until then the system's preference
  paper: "light", // "light", "dark" or "theme": the sheets' colour, dark paper follows the dark theme
  tool: "pen",
  pen: { color: PEN_COLORS[0], size: 6 },
  highlighter: { color: HL_COLORS[0], size: 34 },
  eraser: { size: 40, cut: false }, // cut: erases only where it passes, splitting strokes
  text: { color: "#1a1a2e", size: 48 }, // about 16 px on screen at 80 %
  selectLasso: false, // the Select tool draws a free loop instead of a rectangle
  lastPage: null,
  zoom: {}, // a zoom the user chose, per page ("notebook/section/file" -> percent)
};
// Saving the page and the settings.
export const saving = {
  saveTimer: 0,
  saveChain: Promise.resolve(),
  retryDelay: 2000,
  settingsTimer: 0,
};
export function saveSettings() {
  clearTimeout(saving.settingsTimer);
  saving.settingsTimer = setTimeout(() => {
    saving.settingsTimer = 0;
    api.setConfig(settings).catch(() => {});
  }, 400);
}
export function saveSettingsNow() {
  if (!saving.settingsTimer) return;
  clearTimeout(saving.settingsTimer);
  saving.settingsTimer = 0;
  request("/api/config", { method: "POST", json: settings, keepalive: true }).catch(() => {});
}
export async function loadSettings(early = null) {
  const stored = await api.getConfig(early);
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return;
  for (const key of Object.keys(settings)) {
    const val = stored[key];
    if (val === undefined) continue;
    if (settings[key] && typeof settings[key] === "object" && val && typeof val === "object")
      Object.assign(settings[key], val);
    else settings[key] = val;
  }
}
// The system's colour preference, followed until a theme is chosen.
const systemDark = matchMedia("(prefers-color-scheme: dark)");
systemDark.addEventListener("change", () => applyTheme());
export const darkTheme = () =>
  settings.theme === "dark" || (settings.theme !== "light" && systemDark.matches);
export function applyTheme() {
  const dark = darkTheme();
  document.documentElement.dataset.theme = dark ? "dark" : "light";
  $("themeBtn").setAttribute("aria-pressed", String(dark));
  if (!["light", "dark", "theme"].includes(settings.paper)) settings.paper = "light";
  $("paperSel").value = settings.paper;
  const darkPaper = settings.paper === "dark" || (settings.paper === "theme" && dark);
  if (view.dark !== darkPaper) {
    view.dark = darkPaper;
    clearTiles();
  }
}
