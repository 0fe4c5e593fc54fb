#!/usr/bin/env bash
# Builds the workbench optimised (preset "release") and starts it in the
# caller's directory with the arguments given: no arguments for the prompt,
# a command and its arguments for batch mode.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$root"
  cmake --preset release >/dev/null
  cmake --build --preset release --target vdbwkb >/dev/null
)
exec "$root/build/release/tools/workbench/vdbwkb" "$@"
