#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing) and
# configures and builds the tree. Used by run.sh and test.sh.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(build-essential cmake ninja-build ccache pkg-config
          qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
          libboost-dev libgtest-dev googletest zlib1g-dev
          fonts-wqy-microhei clang libclang-rt-dev lld
          xvfb xdotool)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Several checkouts of the tree share one compiler cache.
export CCACHE_BASEDIR="$top"
export CCACHE_NOHASHDIR=1

# build DIR [extra cmake args...]
vp_build() {
  local dir="$1"; shift
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$top" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  fi
  cmake --build "$dir" -- -j"${VP_JOBS:-$(nproc)}" ${VP_BUILD_TARGETS:-}
}
