#!/usr/bin/env bash
# Builds the program alone and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Only the program and what it links, not the tests and benchmarks.
ORVANE_BUILD_TARGET=orvane scripts/build.sh build
exec build/shell/orvane "$@"
