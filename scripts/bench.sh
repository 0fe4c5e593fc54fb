#!/usr/bin/env bash
# Builds the optimised benchmark configuration and runs every benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench
cmake --build --preset bench -j "$(nproc)"
for b in build/bench/bench/vdb_bench_*; do
  [ -x "$b" ] && "$b"
done
