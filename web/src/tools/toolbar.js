import { copySelection, duplicateSelection, pasteFromButton } from "../clipboard.js";
import { $, el, icon } from "../dom.js";
import { showError } from "../errors.js";
import { clamp } from "../helpers.js";
import { requestLive } from "../render/live.js";
import { HL_COLORS, PEN_COLORS, SIZES, saveSettings, settings } from "../settings.js";
import { selection, tools, view } from "../state.js";
import { commitEditor } from "../textbox.js";
import { clearSelection, recolourSelection, recolourable } from "./selection.js";
import { viewport } from "../viewport.js";

export function setTool(name) {
  if (!["select", "pen", "highlighter", "eraser", "text"].includes(name)) name = "pen";
  commitEditor();
  if (name !== "select") clearSelection();
  tools.tool = name;
  settings.tool = name;
  viewport.dataset.tool = name;
  for (const b of document.querySelectorAll(".tool[data-tool]"))
    b.setAttribute("aria-pressed", String(b.dataset.tool === name));
  buildPalette();
  buildEditModes();
  tools.eraserAt = null;
  requestLive();
  saveSettings();
}

function buildPalette() {
  const colors = $("colors"),
    sizes = $("sizes");
  colors.replaceChildren();
  sizes.replaceChildren();
  const conf = settings[tools.tool];
  if (!conf) return;
  if (conf.color !== undefined) {
    const list = tools.tool === "highlighter" ? HL_COLORS : PEN_COLORS;
    for (const c of list) {
      colors.append(
        el("button", {
          type: "button",
          class: "swatch",
          style: `background:${c}`,
          "aria-label": "Colour " + c,
          title: c,
          "aria-pressed": String(conf.color === c),
          onclick: () => {
            conf.color = c;
            buildPalette();
            saveSettings();
          },
        }),
      );
    }
    const custom = el("input", {
      type: "color",
      class: "custom-color",
      "aria-label": "Custom colour",
      title: "Custom colour",
      value: conf.color,
    });
    custom.addEventListener("input", () => {
      conf.color = custom.value;
      saveSettings();
    });
    custom.addEventListener("change", buildPalette);
    colors.append(custom);
  }
  for (const size of SIZES[tools.tool]) {
    const dot = Math.round(clamp(size / 3 + 2, 4, 20));
    const label = tools.tool === "text" ? `Text size ${size}` : `Size ${size}`;
    const inner =
      tools.tool === "text"
        ? el("span", { style: `font-size:${clamp(size / 3, 9, 20)}px;font-weight:600` }, "A")
        : el("i", {
            style: `width:${dot}px;height:${dot}px;${tools.tool === "highlighter" ? "border-radius:2px;" : ""}`,
          });
    sizes.append(
      el(
        "button",
        {
          type: "button",
          class: "size",
          "aria-label": label,
          title: label,
          "aria-pressed": String(conf.size === size),
          onclick: () => {
            conf.size = size;
            buildPalette();
            saveSettings();
          },
        },
        inner,
      ),
    );
  }
}

// The options of the Select tool (rectangle or lasso; with a selection: its colour,
// copy, cut, duplicate) and of the Eraser (whole strokes, or cutting), and Paste.
export function buildEditModes() {
  const box = $("editModes");
  const focused = box.contains(document.activeElement)
    ? document.activeElement.getAttribute("aria-label")
    : null;
  box.replaceChildren();
  addEditModes(box);
  // A control rebuilt under the keyboard keeps the focus.
  const again = focused && [...box.children].find((c) => c.getAttribute("aria-label") === focused);
  if (again) again.focus();
}
function addEditModes(box) {
  const button = (label, name, onclick, pressed) =>
    el(
      "button",
      {
        type: "button",
        class: "tool",
        "aria-label": label,
        title: label,
        "aria-pressed": pressed === undefined ? null : String(pressed),
        onclick,
      },
      icon(name),
    );
  if (tools.tool === "eraser") {
    const cut = (on) => {
      settings.eraser.cut = on;
      buildEditModes();
      saveSettings();
    };
    box.append(
      button("Erase whole strokes", "erase-whole", () => cut(false), !settings.eraser.cut),
      button("Erase only where it passes", "erase-cut", () => cut(true), !!settings.eraser.cut),
    );
  }
  if (tools.tool !== "select") return;
  const lasso = (on) => {
    settings.selectLasso = on;
    buildEditModes();
    saveSettings();
  };
  box.append(
    button("Rectangle selection", "rect", () => lasso(false), !settings.selectLasso),
    button("Lasso selection", "lasso", () => lasso(true), !!settings.selectLasso),
  );
  const editable = view.cur && !view.cur.readOnly;
  if (selection.size) {
    const inks = [...selection].filter(recolourable),
      one = inks.length && inks.every((e) => e.color === inks[0].color) ? inks[0].color : "";
    if (editable && inks.length) {
      box.append(el("span", { class: "sep" }));
      for (const c of PEN_COLORS)
        box.append(
          el("button", {
            type: "button",
            class: "swatch",
            style: `background:${c}`,
            "aria-label": "Recolour the selection " + c,
            title: c,
            "aria-pressed": String(one === c),
            onclick: () => recolourSelection(c),
          }),
        );
      const custom = el("input", {
        type: "color",
        class: "custom-color",
        "aria-label": "Recolour the selection: custom colour",
        title: "Custom colour",
        value: one || "#000000",
      });
      custom.addEventListener("change", () => recolourSelection(custom.value));
      box.append(custom);
    }
    box.append(
      el("span", { class: "sep" }),
      button("Copy (Ctrl+C)", "copy", () => copySelection(false)),
    );
    if (editable)
      box.append(
        button("Cut (Ctrl+X)", "cut", () => copySelection(true)),
        button("Duplicate (Ctrl+D)", "dup", duplicateSelection),
      );
  }
  box.append(button("Paste (Ctrl+V)", "paste", () => pasteFromButton().catch(showError)));
}
