// The page area's elements: the scrolling viewport, the sizer that gives it the sheets'
// size, the canvas of the sheets (view) and the live layer over it; and a context to
// measure text with.
import { $ } from "./dom.js";

export const viewport = $("viewport"),
  sizer = $("sizer"),
  viewCanvas = $("view"),
  live = $("live");
export const vctx = viewCanvas.getContext("2d"),
  lctx = live.getContext("2d");
export const measureCtx = document.createElement("canvas").getContext("2d");
