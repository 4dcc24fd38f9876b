#!/usr/bin/env bash
# Configures and builds into a build folder: build.sh <folder> [cmake options...]
# ORVANE_BUILD_TARGET, when set, builds that target alone.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="$1"; shift
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "${ORVANE_JOBS:-$(nproc)}" ${ORVANE_BUILD_TARGET:+--target "$ORVANE_BUILD_TARGET"}
