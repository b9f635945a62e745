#!/usr/bin/env bash
# The format check: every tracked C and C++ file must be as .clang-format makes it.
# Takes seconds, so CI runs it before anything is built.
# Usage: scripts/check-format.sh [--fix]   (--fix rewrites the files in place)
set -euo pipefail
cd "$(dirname "$0")/.."
# One version on purpose: another clang-format release lays some constructs out differently.
FORMAT=clang-format-14
if ! command -v "$FORMAT" >/dev/null; then
  scripts/install-deps.sh "$FORMAT"
fi
mode=(--dry-run --Werror)
if [ "${1:-}" = "--fix" ]; then
  mode=(-i)
fi
git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
  xargs -0 -r -n 64 -P "$(nproc)" "$FORMAT" --style=file "${mode[@]}"
