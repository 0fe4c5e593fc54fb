#!/usr/bin/env bash
# Builds the workbench optimised (preset "release") and starts it in the
# caller's directory with the arguments given: no arguments for the prompt,
# a command and its arguments for batch mode.
#
# The build's progress goes to standard error, so that standard output holds
# the workbench's own output alone: a first use, which builds for minutes,
# says so and shows each step; a later use with nothing to build says
# nothing. A failed configuration or build shows its messages and ends the
# script with its status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$root/build/release/tools/workbench/vdbwkb"
if [[ ! -x "$program" ]]; then
  echo "vdbwkb.sh: building the workbench on first use (this takes a few minutes)..." >&2
fi
(
  cd "$root"
  if ! configured="$(cmake --preset release 2>&1)"; then
    printf '%s\n' "$configured" >&2
    exit 1
  fi
  cmake --build --preset release --target vdbwkb 2>&1 |
    { grep --line-buffered -v '^ninja: no work to do\.$' || true; } >&2
)
exec "$program" "$@"
