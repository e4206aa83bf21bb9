#!/usr/bin/env python3
"""Checks scripts/build.sh, scripts/test-windows.sh and scripts/bench-compare.py where they went
wrong before: build.sh called without a preset says how to call it (not "$1: unbound
variable"); test-windows.sh without the build or its Wine prefix says what to run first and
links nothing (a private prefix made from a missing one had its drive C linked to /drive_c);
bench-compare.py shows a row that only the second build has, and keeps Google Benchmark's
header (written to standard error on every run) off the terminal. test-windows.sh runs from a
copy of the scripts in a folder of its own, so no real build is touched and no Wine is started;
the builds compared are small stand-ins that write Google Benchmark's JSON.

Usage: scripts_test.py. Exit code 0 passes, 1 fails.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

FAKE_BENCH = """#!%s
import json, sys
out = [a.split("=", 1)[1] for a in sys.argv if a.startswith("--benchmark_out=")][0]
rows = %r
json.dump({"benchmarks": [{"name": n, "real_time": t, "run_type": "iteration"}
                          for n, t in rows]}, open(out, "w"))
sys.stderr.write("Run on (2 X 3000 MHz CPU s)\\nCPU Caches:\\n")
"""


def fake_bench(folder, name, rows):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(FAKE_BENCH % (sys.executable, rows))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


def links_leaving(folder):
    """Symbolic links under `folder` that point outside it."""
    found = []
    top = os.path.realpath(folder)
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            if os.path.islink(path):
                target = os.path.realpath(path)
                if target != top and not target.startswith(top + os.sep):
                    found.append("%s -> %s" % (path, os.readlink(path)))
    return found


def check_test_windows(failures):
    """test-windows.sh on a checkout whose build, or the build's Wine prefix, is missing or half
    made: a clear message naming what to run first, and nothing made (the run's temporary
    folder, whose name TMPDIR places, is gone)."""
    # (case, what build/windows-clang holds, phrase the message must hold)
    cases = [
        ("no build", [], "scripts/build.sh windows-clang"),
        ("a build without a prefix", ["CMakeCache.txt"],
         "scripts/wine-prefix.sh build/windows-clang/wineprefix"),
        ("a prefix without its drive C", ["CMakeCache.txt", "wineprefix/system.reg"],
         "scripts/wine-prefix.sh"),
    ]
    for name, files, phrase in cases:
        with tempfile.TemporaryDirectory() as folder:
            checkout = os.path.join(folder, "checkout")
            os.makedirs(os.path.join(checkout, "scripts"))
            for script in ("test-windows.sh", "wine-env.sh", "wine.env"):
                shutil.copy2(os.path.join(ROOT, "scripts", script),
                             os.path.join(checkout, "scripts", script))
            for path in files:
                path = os.path.join(checkout, "build", "windows-clang", path)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                open(path, "w").close()
            temporary = os.path.join(folder, "tmp")
            os.makedirs(temporary)
            env = dict(os.environ, TMPDIR=temporary)
            env.pop("WINEPREFIX", None)
            done = subprocess.run([os.path.join(checkout, "scripts", "test-windows.sh"),
                                   "windows-clang", "-R", "nothing"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60, env=env)
            err = " ".join(done.stderr.decode().split())
            if done.returncode == 0 or phrase not in err:
                failures.append("test-windows.sh, %s: exit code %d, standard error %r (expected "
                                "it to name %r)" % (name, done.returncode, err, phrase))
            if os.listdir(temporary):
                failures.append("test-windows.sh, %s: left %s behind" % (name, os.listdir(temporary)))
            leaving = links_leaving(folder)
            if leaving:
                failures.append("test-windows.sh, %s: links outside the checkout: %s"
                                % (name, leaving))


def main():
    failures = []
    check_test_windows(failures)
    build = subprocess.run([os.path.join(ROOT, "scripts", "build.sh")], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
    err = build.stderr.decode()
    if build.returncode != 2 or "usage:" not in err or "unbound" in err:
        failures.append("build.sh without a preset: exit code %d, %r" % (build.returncode, err))

    with tempfile.TemporaryDirectory() as folder:
        before = fake_bench(folder, "before", [("both", 10.0), ("old_only", 5.0)])
        after = fake_bench(folder, "after", [("both", 12.0), ("new_only", 7.0)])
        done = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "bench-compare.py"),
                               "--rounds", "3", before, after], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)
        out, err = done.stdout.decode(), done.stderr.decode()
        lines = {line.split()[0]: line for line in out.splitlines() if line.strip()}
        # (row, what its line must hold)
        for row, wanted in (("both", "after 1.200x"), ("old_only", "after missing"),
                            ("new_only", "before missing")):
            if wanted not in " ".join(lines.get(row, "").split()):
                failures.append("bench-compare: row %s is %r, expected it to show %r"
                                % (row, lines.get(row), wanted))
        if "new_only" in lines and "7.00" not in lines["new_only"]:
            failures.append("bench-compare: the second build's time is not shown: %r"
                            % lines["new_only"])
        if done.returncode != 0 or "Run on" in err or "CPU Caches" in err:
            failures.append("bench-compare: exit code %d, standard error %r"
                            % (done.returncode, err))
    for failure in failures:
        print("FAIL: %s" % failure)
    if not failures:
        print("build.sh, test-windows.sh and bench-compare.py behave")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
