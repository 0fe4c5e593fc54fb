#!/usr/bin/env bash
# Installs what is missing (Debian, as root), configures the sanitizer build,
# builds everything and runs every test. Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# The architecture counts first: cheap, and a rise fails the run before the build.
scripts/arch_counts.sh

need=()
for pkg in cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev python3-dbfread python3-dbf shapelib libxml2-utils \
           qt6-base-dev xvfb xdotool xauth; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi

jobs=$(nproc)
cmake --preset test
cmake --build --preset test -j "$jobs"
ctest --preset test -j "$jobs"
