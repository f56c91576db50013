#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/ (the frame codec alone; the
# command dispatcher with the whole program and the simulated board), and
# runs each for a bounded time (VP_FUZZ_SECONDS, default 30) from its seed
# corpus. A crash fails. Without clang's fuzzing runtime it says so and does
# nothing.
#
# VP_FUZZ_KEEP=1 merges what a run found (inputs that reach new code, and a
# crash input) into the seed corpus under tests/fuzz/, so that later runs
# start from it; commit them with the mend they show.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$top/build-fuzz"
seconds="${VP_FUZZ_SECONDS:-30}"
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$top")

mkdir -p "$out"
probe="$out/probe.cpp"
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' > "$probe"
if ! command -v clang++ >/dev/null || ! clang++ "${flags[@]}" "$probe" -o "$out/probe" 2>/dev/null; then
  echo "fuzz run skipped: clang++ with a libFuzzer runtime is not available"
  exit 0
fi

sources=("$top/tests/fuzz/fuzz_frames.cpp" "$top/comm/protocol_phy.cpp" "$top/comm/frame_scanners.cpp")
target="$out/fuzz_frames"
stale=0
for s in "${sources[@]}" "$top/comm/frame_scanners.h" "$top/comm/protocol_phy.h" "$top/comm/transport_records.h"; do
  [ "$s" -nt "$target" ] && stale=1
done
[ -x "$target" ] || stale=1
if ((stale)); then
  clang++ "${flags[@]}" "${sources[@]}" -o "$target"
fi

# run_target BINARY CORPUS LABEL MAX_LEN [OPTIONS...]: one bounded run from
# the seed corpus tests/fuzz/CORPUS (new inputs kept in build-fuzz/CORPUS).
run_target() {
  local target="$1" corpus="$2" label="$3" max_len="$4"
  shift 4
  local log="$out/$corpus.log"
  mkdir -p "$out/$corpus"
  rm -f "$out/$corpus".crash-*
  if ! "$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 "$@" \
       -artifact_prefix="$out/$corpus." "$out/$corpus" "$top/tests/fuzz/$corpus" >"$log" 2>&1; then
    tail -40 "$log"
    keep_found "$target" "$corpus" "$max_len"
    echo "fuzz run FAILED (crash input saved under $out/)"
    exit 1
  fi
  local runs cov
  runs="$(grep -E '^Done [0-9]+ runs' "$log" | tail -1)"
  cov="$(grep -E '#[0-9]+.*(DONE|pulse)' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+' || true)"
  echo "fuzz run of $label: ${runs:-done} (${cov})"
  keep_found "$target" "$corpus" "$max_len"
}

# keep_found BINARY CORPUS MAX_LEN: with VP_FUZZ_KEEP=1, the run's new inputs
# that reach code the seeds do not, and its crash input, join the seeds.
keep_found() {
  [ "${VP_FUZZ_KEEP:-0}" = 1 ] || return 0
  local target="$1" corpus="$2" max_len="$3" f
  "$target" -merge=1 -max_len="$max_len" -rss_limit_mb=2048 "$top/tests/fuzz/$corpus" "$out/$corpus" \
    >"$out/$corpus.merge.log" 2>&1 || true
  for f in "$out/$corpus".crash-*; do
    [ -e "$f" ] && cp "$f" "$top/tests/fuzz/$corpus/$(basename "$f" | sed "s/^$corpus\.//")"
  done
  echo "fuzz run of $corpus: found inputs kept in tests/fuzz/$corpus"
}

run_target "$target" corpus "frame codec and cutters" 4096

# The dispatcher's handlers on the simulated board: the whole program built
# with clang and the sanitizers in a tree of its own (kept between runs).
source "$top/scripts/setup.sh"
sanitize="-O1 -gline-tables-only -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ VP_BUILD_TARGETS=fuzz_dispatch vp_build "$out/dispatch" \
  -DVP_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize"
# Inputs as long as the largest body a transport takes (a TCP or UDP record
# and the transport byte); the dictionary builds the 4G text lines.
run_target "$out/dispatch/tests/fuzz/fuzz_dispatch" corpus_dispatch "command dispatcher" 131073 \
  -dict="$top/tests/fuzz/dispatch.dict"
