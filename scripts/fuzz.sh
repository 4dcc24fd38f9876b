#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into a build folder and runs each for a
# bounded time on its seed corpus: fuzz.sh <build folder> [seconds in all, default 95]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-fuzz}"
total="${2:-95}"
command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is needed" >&2; exit 1; }

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVANE_SANITIZE=address,undefined,float-cast-overflow,fuzzer-no-link -DORVANE_FUZZ=ON -DORVANE_TESTS=ON -DORVANE_BENCH=OFF >/dev/null

# Every target defined under tests/fuzz/<layer>/ ends in "_fuzz"; its corpus is the
# corpus/ folder next to its CMakeLists.txt.
mapfile -t targets < <(cmake --build "$dir" --target help | sed -n 's/^\([A-Za-z0-9_]*_fuzz\):.*/\1/p' | sort -u)
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz targets" >&2; exit 1; }
cmake --build "$dir" -j "${ORVANE_JOBS:-$(nproc)}" --target "${targets[@]}"

# The time in all is shared among the targets (at least a second each), so more
# targets do not make the run longer.
per=$(( total / ${#targets[@]} )); extra=$(( total % ${#targets[@]} ))
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in "${targets[@]}"; do
  secs=$per; if [ "$extra" -gt 0 ]; then secs=$(( secs + 1 )); extra=$(( extra - 1 )); fi
  [ "$secs" -ge 1 ] || secs=1
  bin=$(find "$dir/tests/fuzz" -type f -name "$t" -perm -u+x | head -n1)
  src=$(grep -rl "add_executable($t " tests/fuzz --include CMakeLists.txt | head -n1)
  seeds="$(dirname "$src")/corpus"
  work="$dir/fuzz-corpus/$t"
  mkdir -p "$work"
  # Inputs up to 4 KiB, or as long as the longest seed, so whole real files are read
  # and JSON can nest past the readers' depth limit.
  len=$(find "$seeds" -type f -printf '%s\n' | sort -n | tail -n1); [ "${len:-0}" -gt 4096 ] || len=4096
  echo "== $t for ${secs}s on $seeds"
  # New inputs go to the work folder; the committed seeds are only read. The run's
  # output goes to a file; its tail is shown when the target fails.
  out="$dir/fuzz-$t.log"
  if ! "$bin" -max_total_time="$secs" -max_len="$len" -timeout=10 -print_final_stats=1 "$work" "$seeds" >"$out" 2>&1; then
    tail -n 60 "$out"
    echo "fuzz.sh: $t failed (whole output in $out)" >&2
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$out" || true
done
