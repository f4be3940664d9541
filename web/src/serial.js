import { saving } from "./settings.js";

/* =====================================================================
   Store operations run one after another with the saves, so a page is
   never written under a name that a rename or delete just changed.
   ===================================================================== */
export function serial(fn) {
  const run = saving.saveChain.then(fn);
  saving.saveChain = run.catch(() => {});
  return run;
}
