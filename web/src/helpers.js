export const PAGE_EXT = ".jotwick";
export const isPage = (name) => name.toLowerCase().endsWith(PAGE_EXT);
export const isPdf = (name) => name.toLowerCase().endsWith(".pdf");
export const baseName = (name) => name.replace(/\.(jotwick|pdf)$/i, "");
export const round2 = (v) => Math.round(v * 100) / 100;
export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
