// Lint rules for the page's script, its build, the tests and the benchmarks: real faults
// only (names not declared or not used, and the like); formatting is prettier's.
import js from "@eslint/js";
import globals from "globals";

// The browser's names, less those the page declares itself: without its import, such a name
// would be the browser's and no fault would be found.
const browser = Object.fromEntries(Object.entries(globals.browser).filter(([name]) => name !== "viewport"));

export default [
  { ignores: ["build*/**", "node_modules/**"] },
  {
    files: ["**/*.js", "**/*.mjs"],
    languageOptions: { ecmaVersion: 2024, sourceType: "module" },
    rules: {
      ...js.configs.recommended.rules,
      "no-unused-vars": ["error", { args: "none", caughtErrors: "none" }],
      "no-empty": ["error", { allowEmptyCatch: true }],
      "no-constant-condition": ["error", { checkLoops: false }],
      // Names may well refuse control characters; escapes that change nothing are no fault.
      "no-control-regex": "off",
      "no-useless-escape": "off",
    },
  },
  // The page runs in the browser; its painter in a worker.
  { files: ["web/src/**/*.js"], languageOptions: { globals: browser } },
  { files: ["web/src/painter.js"], languageOptions: { globals: { ...globals.worker } } },
  // The build, the tests and the benchmarks run in node; the tests also hand functions to
  // the browser (page.evaluate), which run there.
  {
    files: ["web/*.mjs", "tests/**/*.mjs", "bench/**/*.mjs", "*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
