#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format and the JavaScript (the page's
# modules, its build, the tests and the benchmarks) with prettier (.prettierrc.json); with
# --check, changes nothing and fails when a file is not formatted or eslint finds a fault
# (eslint.config.mjs). prettier and eslint come from npm (scripts/setup-web.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h')
# Files not yet added to git are formatted and checked too.
mapfile -t scripts < <(git ls-files --cached --others --exclude-standard -- 'web/*.js' 'web/*.mjs' 'tests/*.mjs' 'bench/*.mjs' '*.config.mjs' | sort -u)
bin=node_modules/.bin
if [ ! -x "$bin/prettier" ] || [ ! -x "$bin/eslint" ]; then
  echo "prettier and eslint are not installed: run scripts/setup-web.sh" >&2
  exit 1
fi
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run -Werror "${files[@]}"
  "$bin/prettier" --check --log-level warn "${scripts[@]}"
  "$bin/eslint" --max-warnings 0 "${scripts[@]}"
else
  clang-format -i "${files[@]}"
  "$bin/prettier" --write --log-level warn "${scripts[@]}"
fi
