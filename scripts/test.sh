#!/usr/bin/env bash
# Builds Orvane with its tests and runs them all: test.sh [build folder] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir="${1:-build}"; [ $# -gt 0 ] && shift
scripts/build.sh "$dir" -DORVANE_TESTS=ON "$@"
# A case that fails is run once more (loopback peers under a loaded machine); both
# tries are in the output.
ctest --test-dir "$dir" --output-on-failure --repeat until-pass:2 -j "${ORVANE_JOBS:-$(nproc)}"
