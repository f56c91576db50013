#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Then runs
# the test suite again built with AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and the threaded tests (ctest label "threads", see
# tests/CMakeLists.txt) built with ThreadSanitizer (build-tsan/), fuzzes the
# frame codec, and compiles the board build of the program (it is not run).
#
# VP_VARIANTS picks what runs, a comma list of plain, asan, tsan, fuzz and
# device (default: all of them). VP_VARIANTS=plain is the quick run.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/scripts/setup.sh"
jobs="${VP_JOBS:-$(nproc)}"
variants=",${VP_VARIANTS:-plain,asan,tsan,fuzz,device},"

for v in $(echo "${variants//,/ }"); do
  case "$v" in
    plain|asan|tsan|fuzz|device) ;;
    *) echo "VP_VARIANTS: unknown variant '$v' (plain, asan, tsan, fuzz, device)" >&2; exit 2 ;;
  esac
done
wanted() { [[ "$variants" == *",$1,"* ]]; }
# Each variant's line ends with the seconds it took (build and run).
start=$SECONDS
took() { echo "$1 ($((SECONDS - start)) s)"; start=$SECONDS; }

if wanted plain; then
  vp_build "$top/build"
  (cd "$top/build" && ctest --output-on-failure -j"$jobs")
  took "plain run passed"
fi

if wanted fuzz; then
  "$top/scripts/fuzz.sh"
  took "fuzz run done"
fi

if wanted asan; then
  VP_BUILD_TARGETS=vp_tests vp_build "$top/build-asan" -DVP_SANITIZE=address,undefined
  (cd "$top/build-asan" && ctest --output-on-failure -j"$jobs")
  took "address and undefined-behaviour sanitizer run passed"
fi

if wanted tsan; then
  VP_BUILD_TARGETS=vp_tests_threads vp_build "$top/build-tsan" -DVP_SANITIZE=thread
  (cd "$top/build-tsan" && ctest --output-on-failure -j"$jobs" -L threads)
  took "thread sanitizer run passed"
fi

if wanted device; then
  VP_BUILD_TARGETS=qevK58N vp_build "$top/build-device" -DVP_DEVICE_BUILD=ON
  took "board build compiled"
fi
