#!/usr/bin/env python3
"""The game idle beside a bare Direct3D 11 loop of the same size, both under Wine on one X
display, with the resident memory of each sampled as they run (docs/memory.md). Not a test: a
measurement, run by hand:

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 tests/e2e/memory_soak.py \\
        build/windows/app/quenmira.exe build/windows/tests/d3d11/d3d11_bare_loop.exe \\
        build/windows/wineprefix MINUTES

Prints one line per sample (seconds, the game's and the loop's resident MB) and the growth of
each from the end of the first two minutes (when the first frames' pipelines are built) to the
end, in MB and kB/s."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import quen_e2e as e2e  # noqa: E402


def resident_mb(pid):
    """The resident memory of a process and its children (Wine's loader may start the program
    as a child), in MB."""
    total = 0
    pids = [pid]
    try:
        children = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True).stdout.split()
        pids += [int(c) for c in children]
    except OSError:
        pass
    for p in pids:
        try:
            with open("/proc/%d/status" % p) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024.0


def main():
    if len(sys.argv) < 5:
        print(__doc__)
        return 2
    game_exe, loop_exe, prefix, minutes = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3]), float(sys.argv[4])
    interval = 30.0
    game = e2e.Game(game_exe, prefix)
    loop = None
    try:
        game.wait_playing()
        loop = subprocess.Popen(["wine", os.path.abspath(loop_exe), str(minutes * 60 + 60)],
                                env=e2e.wine_env(game.prefix), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        start = time.time()
        samples = []
        while time.time() - start < minutes * 60:
            time.sleep(interval)
            t = time.time() - start
            g, b = resident_mb(game.proc.pid), resident_mb(loop.pid)
            samples.append((t, g, b))
            print("%6.0f s  game %7.1f MB  bare loop %7.1f MB" % (t, g, b), flush=True)
        settled = [s for s in samples if s[0] >= 120] or samples
        first, last = settled[0], settled[-1]
        span = last[0] - first[0]
        for name, k in (("game", 1), ("bare loop", 2)):
            grown = last[k] - first[k]
            print("%s: %+.1f MB from %.0f s to %.0f s (%+.1f kB/s)"
                  % (name, grown, first[0], last[0], grown * 1024.0 / span if span > 0 else 0.0))
        return 0
    finally:
        if loop:
            try:
                os.killpg(loop.pid, 9)
            except OSError:
                pass
        game.kill()


if __name__ == "__main__":
    sys.exit(main())
