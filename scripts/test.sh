#!/usr/bin/env bash
# Builds Orvane with its tests and runs them all: test.sh [build folder] [cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir="${1:-build}"; [ $# -gt 0 ] && shift
scripts/build.sh "$dir" -DORVANE_TESTS=ON "$@"
ctest --test-dir "$dir" --output-on-failure -j "${ORVANE_JOBS:-$(nproc)}"
