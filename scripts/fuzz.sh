#!/usr/bin/env bash
# Builds the libFuzzer targets under AddressSanitizer and UBSan in build-fuzz/ (configured when missing) and
# runs each for SECONDS (default 25) from its seeds in tests/fuzz/corpus/<target>; what a run learns is kept
# in build-fuzz/corpus/<target>, reproducers of findings in build-fuzz/findings/<target>/. Prints executions,
# coverage and the outcome per target and fails on a finding. scripts/test.sh runs it whenever build-fuzz/ has
# been configured; bench/fuzz.sh runs it long.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-25}"
[ -f build-fuzz/CMakeCache.txt ] ||
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
        -DVELORA_FUZZ=ON >/dev/null
cmake --build build-fuzz --target velora_fuzzers >/dev/null
status=0
for target in fuzz_answer fuzz_version fuzz_env fuzz_stored_json fuzz_download_name fuzz_multipart; do
    mkdir -p "build-fuzz/corpus/$target" "build-fuzz/findings/$target"
    log="build-fuzz/findings/$target.log"
    outcome="no finding"
    if ! QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/findings/$target/" "build-fuzz/corpus/$target" "tests/fuzz/corpus/$target" \
        >"$log" 2>&1; then
        outcome="FINDING: see $log"
        status=1
    fi
    executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    coverage=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -1 | grep -o 'cov: [0-9]* ft: [0-9]*' || echo 'cov: ?')
    printf '%-20s %12s executions in %ss  %-22s %s\n' "$target" "$executions" "$seconds" "$coverage" "$outcome"
done
exit "$status"
