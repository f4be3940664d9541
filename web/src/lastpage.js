// The page this browser had open last, remembered here as well as in the settings so
// that start-up can ask for its file before the settings have come.
export const LAST_PAGE_KEY = "skeinfold.lastPageHere";
// Whether p names a page: { notebook, section, file }, each a non-empty string.
export const namesPage = (p) =>
  !!p && typeof p === "object" && [p.notebook, p.section, p.file].every((v) => typeof v === "string" && v);
