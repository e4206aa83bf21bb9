#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and runs one of them on
# a working corpus seeded from tests/fuzz_seeds/<kind> (the font target also from the system's
# TrueType fonts). Usage: scripts/fuzz.sh text|font|utf [seconds, default 60] [libFuzzer options]
# Findings (crash-*, leak-*, timeout-*) land in build/fuzz/findings/<kind>. See docs/fuzzing.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
kind="${1:?usage: scripts/fuzz.sh text|font|utf [seconds] [libFuzzer options]}"
seconds="${2:-60}"
shift $(( $# < 2 ? $# : 2 ))
case "$kind" in
    text) target=tests/text/text_fuzzer; options=(-max_len=64) ;;
    font) target=tests/text/font_fuzzer; options=(-max_len=1048576 -rss_limit_mb=4096) ;;
    utf) target=tests/base/utf_fuzzer; options=(-max_len=256) ;;
    *) echo "fuzz.sh: unknown target $kind" >&2; exit 2 ;;
esac
scripts/setup.sh --fuzz
if [ ! -f build/fuzz/CMakeCache.txt ]; then
    cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUEN_FUZZ=ON >/dev/null
fi
# As many jobs as processors, not Ninja's default of two more: the machine is shared.
cmake --build build/fuzz --target "$(basename "$target")" -- -j"$(nproc)"

corpus="build/fuzz/corpus/$kind"
findings="build/fuzz/findings/$kind"
mkdir -p "$corpus" "$findings"
cp -n tests/fuzz_seeds/"$kind"/* "$corpus"/
if [ "$kind" = font ]; then
    # Real fonts from Debian's font packages, as installed: fonts-dejavu-core always (setup.sh).
    for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
             /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf \
             /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf \
             /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf \
             /usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf; do
        [ -f "$f" ] && cp -n "$f" "$corpus"/
    done
fi
# An input that takes more than 10 s is a finding (a hang), not something to wait 20 minutes for.
exec "build/fuzz/$target" "${options[@]}" -timeout=10 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@" "$corpus"
