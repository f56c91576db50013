#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Also
# compiles the board build of the program (it is not run here).
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/scripts/setup.sh"

vp_build "$top/build"
(cd "$top/build" && ctest --output-on-failure -j"${VP_JOBS:-$(nproc)}")
"$top/scripts/fuzz.sh"

VP_BUILD_TARGETS=qevK58N vp_build "$top/build-device" -DVP_DEVICE_BUILD=ON
echo "board build compiled"
