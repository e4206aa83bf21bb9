#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and runs one of them on
# a working corpus seeded from tests/fuzz_seeds/<kind> (the font target also from the system's
# TrueType fonts). Usage: scripts/fuzz.sh text|font|utf [seconds, default 60] [libFuzzer options]
# Findings (crash-*, leak-*, timeout-*) land in build/fuzz/findings/<kind>; a timeout that ran in
# time alone (the machine was busy) is moved to its machine/ folder. See docs/fuzzing.md.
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
# libFuzzer's -timeout is wall time, though, and on a loaded machine an input that takes 1 s
# alone has taken over 10: a timeout is run again alone once the fuzzer has stopped, and counts
# as a finding only when it is slow alone too. One that was the machine goes to
# $findings/machine/ and the fuzzing goes on for the time that is left.
timeout=10
for arg in "$@"; do
    case "$arg" in -timeout=*) timeout="${arg#-timeout=}" ;; esac
done
deadline=$(( $(date +%s) + seconds ))
marker="$findings/.round"
status=0
while :; do
    left=$(( deadline - $(date +%s) ))
    [ "$left" -gt 0 ] || break
    touch "$marker"
    set +e
    "build/fuzz/$target" "${options[@]}" -timeout="$timeout" -max_total_time="$left" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$@" "$corpus"
    status=$?
    set -e
    mapfile -t timeouts < <(find "$findings" -maxdepth 1 -name 'timeout-*' -newer "$marker")
    [ "${#timeouts[@]}" -gt 0 ] || break
    slow=0
    for input in "${timeouts[@]}"; do
        start=$(date +%s%N)
        set +e
        "build/fuzz/$target" "${options[@]}" -timeout="$timeout" "$input" >"$input.alone.log" 2>&1
        alone=$?
        set -e
        took=$(( ($(date +%s%N) - start) / 1000000 ))
        if [ "$alone" -eq 0 ]; then
            mkdir -p "$findings/machine"
            mv "$input" "$input.alone.log" "$findings/machine/"
            echo "fuzz.sh: $(basename "$input") took ${took} ms alone: the machine was busy, not a finding" >&2
        else
            slow=1
            echo "fuzz.sh: $(basename "$input") is slow alone too (${took} ms, limit ${timeout} s): a finding" >&2
        fi
    done
    [ "$slow" -eq 0 ] || { status=1; break; }
    status=0
done
rm -f "$marker"
exit "$status"
