#!/bin/bash
# Sets up the machine, then configures, builds and runs every test of each
# build: linux, linux-asan, linux-tsan and windows (the DLL's tests under Wine).
# Fails when any step of any build fails; prints a summary with timings.
#
#   bash scripts/test.sh [PRESET...]     (default: all four)
#
# Environment: CI=true adds -DISOWEAVER_WERROR=ON (and ends Wine servers sooner); IW_JOBS sets the parallel
# jobs (default: the number of cores); IW_WINEPREFIX names the Wine prefix.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

presets=("$@")
((${#presets[@]} > 0)) || presets=(linux linux-asan linux-tsan windows)
jobs=${IW_JOBS:-$(nproc)}
options=()
if [[ "${CI:-}" == true ]]; then
  options+=(-DISOWEAVER_WERROR=ON)
  export IW_WINESERVER_LINGER=${IW_WINESERVER_LINGER:-120}
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

start_all=$(now)
t0=$(now)
if ! bash scripts/setup.sh; then
  echo "test.sh: setup failed" >&2
  exit 1
fi
setup_time=$(elapsed "$t0" "$(now)")

summary=()
failed=0
passed_total=0
failed_total=0
for preset in "${presets[@]}"; do
  echo "=== $preset: configure"
  t0=$(now)
  status=ok
  tests="-"
  if ! cmake --preset "$preset" "${options[@]}"; then
    status="configure failed"
  else
    echo "=== $preset: build"
    if ! cmake --build --preset "$preset" -j "$jobs"; then
      status="build failed"
    else
      echo "=== $preset: test"
      log=$(mktemp)
      ctest --test-dir "build/$preset" -j "$jobs" --output-on-failure --timeout 900 2>&1 |
        tee "$log"
      rc=${PIPESTATUS[0]}
      line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
      rm -f "$log"
      if [[ -n "$line" ]]; then
        total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
        bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
        passed_total=$((passed_total + total - bad))
        failed_total=$((failed_total + bad))
        tests="$((total - bad))/$total"
      fi
      if ((rc != 0)) || [[ -z "$line" ]]; then status="tests failed"; fi
    fi
  fi
  [[ "$status" == ok ]] || failed=1
  summary+=("$(printf '%-12s %-18s %9s tests passed  %7ss' "$preset" "$status" "$tests" \
    "$(elapsed "$t0" "$(now)")")")
done

# The Wine server of the prefix is not needed once the tests are done.
WINEPREFIX=${IW_WINEPREFIX:-$root/build/windows/wineprefix} wineserver -k >/dev/null 2>&1 || true

echo
echo "=== Summary (setup ${setup_time}s, $(nproc) cores, $jobs jobs)"
printf '%s\n' "${summary[@]}"
echo "Total: $(elapsed "$start_all" "$(now)")s"
echo "tests: $passed_total passed, $failed_total failed"
exit $failed
