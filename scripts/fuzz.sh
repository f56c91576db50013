#!/usr/bin/env bash
# Builds the frame fuzz target with libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz/, and runs it for a bounded
# time (VP_FUZZ_SECONDS, default 30) from the seed corpus. A crash fails.
# Without clang's fuzzing runtime it says so and does nothing.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$top/build-fuzz"
seconds="${VP_FUZZ_SECONDS:-30}"
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$top")

mkdir -p "$out/corpus"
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

log="$out/fuzz.log"
if ! "$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix="$out/" "$out/corpus" "$top/tests/fuzz/corpus" >"$log" 2>&1; then
  tail -40 "$log"
  echo "fuzz run FAILED (crash input saved under $out/)"
  exit 1
fi
runs="$(grep -E '^Done [0-9]+ runs' "$log" | tail -1)"
cov="$(grep -E '#[0-9]+.*(DONE|pulse)' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+' || true)"
echo "fuzz run of frame codec and cutters: ${runs:-done} (${cov})"
