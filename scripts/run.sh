#!/usr/bin/env bash
# Builds Orvane and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
exec build/shell/orvane "$@"
