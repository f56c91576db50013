#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Then runs
# the test suite again built with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and the threaded tests (ctest label "threads", see
# tests/CMakeLists.txt) built with ThreadSanitizer (build-tsan/). Also
# compiles the board build of the program (it is not run here).
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/scripts/setup.sh"
jobs="${VP_JOBS:-$(nproc)}"

vp_build "$top/build"
(cd "$top/build" && ctest --output-on-failure -j"$jobs")
"$top/scripts/fuzz.sh"

VP_BUILD_TARGETS=vp_tests vp_build "$top/build-asan" -DVP_SANITIZE=address,undefined
(cd "$top/build-asan" && ctest --output-on-failure -j"$jobs")
echo "address and undefined-behaviour sanitizer run passed"

VP_BUILD_TARGETS=vp_tests_threads vp_build "$top/build-tsan" -DVP_SANITIZE=thread
(cd "$top/build-tsan" && ctest --output-on-failure -j"$jobs" -L threads)
echo "thread sanitizer run passed"

VP_BUILD_TARGETS=qevK58N vp_build "$top/build-device" -DVP_DEVICE_BUILD=ON
echo "board build compiled"
