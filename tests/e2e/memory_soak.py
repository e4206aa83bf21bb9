#!/usr/bin/env python3
"""The game idle beside bare Direct3D 11 loops of the same size, all under Wine on one X
display, with the resident memory of each sampled as they run (docs/memory.md). Not a test: a
measurement, run by hand:

    xvfb-run -a -s "-screen 0 1920x1080x24" python3 tests/e2e/memory_soak.py \\
        build/windows/app/quenmira.exe build/windows/tests/d3d11/d3d11_bare_loop.exe \\
        build/windows/wineprefix MINUTES [--loops plain,draw] [--no-game] [--interval SECONDS] \\
        [--settled SECONDS]

--loops names the bare loops started beside the game: "plain" (a clear and Present a frame),
"draw" (the loop's --draw: the idle game's buffers, bindings and draw a frame), "maps" and
"draws" (its two halves, --maps-only and --draws-only), "constants" (--constants-only: of the
maps, the constant buffer's alone); "plain,draw" by default, "" for none.
--no-game leaves the game out. Prints one line per sample (seconds and each process's resident
MB, every 30 s unless --interval says otherwise) and the growth of each from the first sample at
or after --settled seconds (120 by default: the first frames' pipelines are built by then) to
the end, in MB and kB/s; for the loops, which print their frame counts, also in bytes a frame at
the loop's average frame rate."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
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


# Each bare loop's name, arguments and the name its column has.
LOOPS = {"plain": ([], "bare loop"), "draw": (["--draw"], "drawing loop"),
         "maps": (["--maps-only"], "maps-only loop"), "draws": (["--draws-only"], "draws-only loop"),
         "constants": (["--constants-only"], "constants-only loop")}


def frames_per_second(path):
    """The frame rate from the last "SECONDS s FRAMES frames" line a loop printed, or None."""
    try:
        with open(path) as f:
            lines = [line.split() for line in f if line.endswith(" frames\n")]
    except OSError:
        return None
    if not lines:
        return None
    seconds, frames = float(lines[-1][0]), int(lines[-1][2])
    return frames / seconds if seconds > 0 else None


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("game_exe")
    parser.add_argument("loop_exe")
    parser.add_argument("prefix")
    parser.add_argument("minutes", type=float)
    parser.add_argument("--loops", default="plain,draw")
    parser.add_argument("--no-game", action="store_true")
    parser.add_argument("--interval", type=float, default=30.0)
    parser.add_argument("--settled", type=float, default=120.0)
    args = parser.parse_args()
    loops = [name for name in args.loops.split(",") if name]
    for name in loops:
        if name not in LOOPS:
            parser.error("unknown loop %r (%s)" % (name, ", ".join(LOOPS)))
    if args.no_game and not loops:
        parser.error("nothing to measure")
    minutes = args.minutes
    # Everything runs on one private prefix with its own wineserver (the game's, when it runs).
    game = None if args.no_game else e2e.Game(args.game_exe, os.path.abspath(args.prefix))
    prefix = game.prefix if game else e2e.private_prefix(os.path.abspath(args.prefix))
    processes = []  # (name, Popen)
    outputs = {}  # a loop's name: the file its standard output goes to
    output_folder = tempfile.mkdtemp(prefix="quen_soak_")
    try:
        if game:
            game.wait_playing()
            processes.append(("game", game.proc))
        for name in loops:
            arguments, column = LOOPS[name]
            outputs[column] = os.path.join(output_folder, name + ".txt")
            with open(outputs[column], "w") as output:
                loop = subprocess.Popen(["wine", os.path.abspath(args.loop_exe), str(minutes * 60 + 60)]
                                        + arguments,
                                        env=e2e.wine_env(prefix), stdin=subprocess.DEVNULL,
                                        stdout=output, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
            processes.append((column, loop))
        start = time.time()
        samples = []
        print("# seconds  " + "  ".join("%s (MB)" % name for name, _ in processes), flush=True)
        while time.time() - start < minutes * 60:
            time.sleep(args.interval)
            t = time.time() - start
            sample = [t] + [resident_mb(proc.pid) for _, proc in processes]
            samples.append(sample)
            print("%6.0f s  " % t + "  ".join("%s %7.1f MB" % (name, sample[k + 1])
                                               for k, (name, _) in enumerate(processes)),
                  flush=True)
            for name, proc in processes:
                if proc.poll() is not None:
                    print("%s ended (exit code %s)" % (name, proc.returncode), flush=True)
                    return 1
        settled = [s for s in samples if s[0] >= args.settled] or samples
        first, last = settled[0], settled[-1]
        span = last[0] - first[0]
        for k, (name, _) in enumerate(processes):
            grown = last[k + 1] - first[k + 1]
            rate = grown * 1024.0 / span if span > 0 else 0.0
            fps = frames_per_second(outputs[name]) if name in outputs else None
            per_frame = ", %.0f frames/s, %+.1f bytes a frame" % (fps, rate * 1024.0 / fps) if fps else ""
            print("%s: %+.1f MB from %.0f s to %.0f s (%+.2f kB/s%s)"
                  % (name, grown, first[0], last[0], rate, per_frame))
        return 0
    finally:
        for name, proc in processes:
            if name != "game":
                try:
                    os.killpg(proc.pid, 9)
                except OSError:
                    pass
        if game:
            game.kill()
        else:
            subprocess.run(["wineserver", "-k"], env=e2e.wine_env(prefix), timeout=e2e.HANG,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(output_folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
