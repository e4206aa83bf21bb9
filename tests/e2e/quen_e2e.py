#!/usr/bin/env python3
"""End-to-end tests of quenmira.exe under Wine on an X display (Xvfb, 1920 x 1080).

The game is driven with xdotool and observed with screenshots (ImageMagick's import). Words
are found as bright connected blobs. Every step has a deadline, and whatever a test starts is
killed when it ends, passed or not. A deadline bounds a hang, never a speed: a busy machine runs
Wine and the game many times slower than an idle one, and no test may fail for that (HANG,
ANSWER and STALL below). How fast the game does something is a benchmark's business.

Usage: quen_e2e.py TEST EXE PREFIX   (TEST: one of the names in TESTS at the end of this file).
Exit code 0 passes, 1 fails, 77 skips (no display).
"""
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

SCREEN_W, SCREEN_H = 1920, 1080
BRIGHT = 60  # a channel at least this bright belongs to text
FAINT = 12  # a word just fading in (or out) is this bright somewhere


# How long the tests wait. An idle machine does each of these things well within a second; one
# with a full build beside the tests (a load of 10 or more on two cores) takes many times as
# long. Each bound is there only to end a test that would otherwise hang.
#   HANG: for something that must happen (a window, a frame, a file, a size, a process ending).
#   ANSWER: for the effect of one click that may have missed (the word faded or drifted away
#     before it landed); the test then tries again, so a slow answer must not pass for a miss.
#   STALL: for a loop that repeats clicks until enough have landed: it fails only when none has
#     landed for this long, however long the whole takes.
HANG = 90
ANSWER = 15
STALL = 150


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, timeout=HANG, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=timeout, check=False, **kw)


def xwininfo(*args):
    """xwininfo's "Key: value" lines as a dict."""
    values = {}
    for line in run(["xwininfo"] + list(args)).stdout.decode().splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return values


def shared_wine_settings():
    """The Wine settings every script uses, from scripts/wine.env (KEY=VALUE lines)."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                        "wine.env")
    settings = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                key, _, value = line.partition("=")
                settings[key] = value
    return settings


WINE_SETTINGS = shared_wine_settings()


def wine_env(prefix):
    env = dict(os.environ)
    env.update(WINE_SETTINGS)
    env["WINEPREFIX"] = prefix
    return env


class Game:
    """quenmira.exe running under Wine in its own process group, on a private prefix made from
    `prefix` (see private_prefix) with its own wineserver, so that no other Wine user of the
    build's prefix can end it, and it ends no one else's."""

    def __init__(self, exe, prefix, font=None, font_content=None, terminal=False,
                 before_start=None, workdir=None, log_pixels=None, blocked=(), env=None,
                 user=None):
        """terminal: standard error is a terminal (a pseudo-terminal here), as for a player
        who starts the game from a console, rather than a file. workdir: the working directory
        (a fresh one by default); it is removed at the end either way. log_pixels: the display's
        DPI (Wine's LogPixels: 96 is 100 %, 144 is 150 %), in the private prefix only. blocked:
        the places for poems (see poem_places) where a file stands in the folder's way. env:
        more variables for the game's environment. user: the Windows user's name in the private
        prefix (its folder under C:\\users, every path the registry keeps there, and the Unix
        user name Wine takes the profile's folder from)."""
        self.prefix = private_prefix(prefix, font, font_content)
        if user is not None:
            rename_user(self.prefix, user)
        if log_pixels is not None:
            set_log_pixels(self.prefix, log_pixels)
        self.workdir = workdir or tempfile.mkdtemp(prefix="quen_e2e_")
        for place in blocked:
            with open(self.poem_places()[place], "w") as f:
                f.write("in the way")
        if before_start:
            before_start(self.workdir)
        self.stderr_path = os.path.join(self.workdir, "stderr.txt")
        self.terminal = None
        exe = os.path.abspath(exe)
        with open(self.stderr_path, "wb") as err:
            if terminal:
                self.terminal, err = pty.openpty()
            game_env = wine_env(self.prefix)
            game_env.update(env or {})
            if user is not None:
                game_env["USER"] = user  # Wine names the profile's folder after the Unix user
            self.proc = subprocess.Popen(["wine", exe], cwd=self.workdir,
                                         env=game_env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err,
                                         start_new_session=True)
            if terminal:
                os.close(err)
                self.terminal_text = b""
                self.reader = threading.Thread(target=self.read_terminal, daemon=True)
                self.reader.start()
        self.window = None

    def poem_places(self):
        """Where the game keeps poems and pictures, in the order it tries them: Documents,
        the local application data (both in the private prefix), and poems/ in the working
        directory."""
        user = wine_user_folder(self.prefix)
        return {"documents": os.path.join(user, "Documents", "Quenmira"),
                "local": os.path.join(user, "AppData", "Local", "Quenmira"),
                "workdir": os.path.join(self.workdir, "poems")}

    def poem_folder(self):
        """The folder that holds this game's poem and pictures: the first place that is a
        folder (None while there is none)."""
        for place in ("documents", "local", "workdir"):
            folder = self.poem_places()[place]
            if os.path.isdir(folder):
                return folder
        return None

    def read_terminal(self):
        while True:
            try:
                chunk = os.read(self.terminal, 65536)
            except OSError:  # EIO: the other side is closed
                return
            if not chunk:
                return
            self.terminal_text += chunk

    def stderr(self):
        """Standard error so far. On a terminal the text arrives through a reader thread (and
        Wine's console) after the process wrote it: poll for what must come."""
        if self.terminal is not None:
            text = self.terminal_text
            # Wine's console draws each character with cursor show/hide sequences.
            text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", text).replace(b"\r", b"")
            return text.decode("utf-8", "replace")
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def log_text(self):
        """log.txt in the working folder, when the game wrote one, for a failure's message."""
        try:
            with open(os.path.join(self.workdir, "log.txt"), "rb") as f:
                return "\nlog.txt: " + f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def wait_exit(self, seconds):
        try:
            return self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=HANG)
        if self.terminal is not None:
            os.close(self.terminal)
        subprocess.run(["wineserver", "-k"], env=wine_env(self.prefix), timeout=HANG,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        shutil.rmtree(self.workdir, ignore_errors=True)
        shutil.rmtree(self.prefix, ignore_errors=True)

    def wait_window(self, seconds=2 * HANG):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise Failure("the game ended before its window appeared (exit code %s): %s%s"
                              % (self.proc.returncode, self.stderr(), self.log_text()))
            out = run(["xdotool", "search", "--name", "^Quenmira$"]).stdout.split()
            if out:
                self.window = out[0].decode()
                return self.window
            time.sleep(0.25)
        raise Failure("no window named Quenmira within %d s" % seconds)

    def wait_drawing(self, seconds=2 * HANG):
        """Waits until the frame loop runs: something is drawn. Input sent before that lands
        in the first frame all at once."""
        wait_for("the game drawing its first words", lambda: blobs(screenshot()) or None, seconds)

    def wait_playing(self):
        """Waits for the window, moves the pointer out of the field, and waits for the first
        words drawn: where every test that plays begins."""
        self.wait_window()
        park_pointer()
        self.wait_drawing()

    def wait_fullscreen(self, what="fullscreen at start", seconds=HANG):
        wait_for(what, lambda: self.geometry() == (0, 0, SCREEN_W, SCREEN_H) or None, seconds)

    def client_size(self):
        """(width, height) of the client area; (0, 0) while there is no window."""
        return (self.geometry() or (0, 0, 0, 0))[2:]

    def wait_client_size(self, size, what, seconds=HANG):
        wait_for(what, lambda: self.client_size() == size or None, seconds)

    def geometry(self):
        """(x, y, width, height) of the window's client area on the screen; None while there
        is no such window. Wine may replace the X window when the frame changes: look it up
        every time."""
        ids = run(["xdotool", "search", "--name", "^Quenmira$"]).stdout.split()
        if not ids:
            return None
        self.window = ids[0].decode()
        values = xwininfo("-id", self.window)
        if "Width" not in values:
            return None
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))


def screenshot():
    """The root window as (width, height, RGB bytes)."""
    data = run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"]).stdout
    # P6\n<w> <h>\n<max>\n<pixels>
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    i += 1
    check(fields[0] == b"P6", "import did not give a PPM image")
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[i:i + w * h * 3]


def save_png(shot, path):
    w, h, pixels = shot
    header = b"P6\n%d %d\n255\n" % (w, h)
    subprocess.run(["convert", "ppm:-", path], input=header + pixels, timeout=HANG, check=False)


def blobs(shot, left=0, top=0, right=None, bottom=None, scale=1.0, threshold=BRIGHT):
    """Bright connected blobs inside the rectangle (screen pixels, y down): pixels with a
    channel at least `threshold` (a lower one also finds words still fading). Pixels at most 9
    apart across and 6 down belong together (times `scale`, the display scale the text was
    drawn for), so a word's letters (and the dot of an i) make
    one blob even while it fades, and the space between two words (14 pixels or more)
    separates them. Each blob: dict with the box
    (x0, y0, x1, y1 exclusive), the pixel count, the mean colour of its pixels and its
    brightest channel value (peak: 255 for a word at full alpha)."""
    w, h, pixels = shot
    right = w if right is None else min(right, w)
    bottom = h if bottom is None else min(bottom, h)
    left, top = max(left, 0), max(top, 0)
    bright = {}
    stride = w * 3
    for y in range(top, bottom):
        row = pixels[y * stride + left * 3:y * stride + right * 3]
        if not row.strip(b"\x00"):
            continue
        for k in range(0, len(row), 3):
            r, g, b = row[k], row[k + 1], row[k + 2]
            if r >= threshold or g >= threshold or b >= threshold:
                bright[(left + k // 3, y)] = (r, g, b)
    seen = set()
    found = []
    reach_x, reach_y = int(round(9 * scale)), int(round(6 * scale))
    for start in bright:
        if start in seen:
            continue
        seen.add(start)
        stack = [start]
        members = []
        while stack:
            x, y = stack.pop()
            members.append((x, y))
            for dy in range(-reach_y, reach_y + 1):
                for dx in range(-reach_x, reach_x + 1):
                    n = (x + dx, y + dy)
                    if n in bright and n not in seen:
                        seen.add(n)
                        stack.append(n)
        xs = [p[0] for p in members]
        ys = [p[1] for p in members]
        colour = [sum(bright[p][c] for p in members) / len(members) for c in range(3)]
        peak = max(max(bright[p]) for p in members)
        found.append(dict(x0=min(xs), y0=min(ys), x1=max(xs) + 1, y1=max(ys) + 1,
                          count=len(members), colour=colour, peak=peak,
                          cx=(min(xs) + max(xs) + 1) // 2, cy=(min(ys) + max(ys) + 1) // 2))
    found.sort(key=lambda b: (b["y0"], b["x0"]))
    return found


def word_area(width, height):
    """Where words can be drawn, in screen pixels (y down): the spawn area plus the 20-pixel
    drift, the longest word (13 monospace characters of about 12.4 pixels) and the line."""
    x0 = width * 0.66 - width * 0.25
    x1 = width * 0.25 + width * 0.66 + 20 + 13 * 13
    y_low = height * 0.5 - height * 0.375 - 8  # descender below the spawn point
    y_high = height * 0.375 + height * 0.5 + 20 + 24
    return int(x0) - 2, int(height - y_high) - 2, int(x1) + 2, int(height - y_low) + 2


POEM_AREA = (0, 0, 700, 90)  # the first lines of the poem, top left


def poem_words(shot):
    return blobs(shot, *POEM_AREA)


def wait_for(what, predicate, seconds, interval=0.2, keep_shot=True):
    """Polls until predicate gives a true value and returns it. Fails after `seconds`, keeping a
    screenshot unless the caller means to try again (keep_shot False)."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    message = "%s within %.0f s" % (what, seconds)
    if keep_shot:
        fail_with_shot(message)
    raise Failure(message)


class Stall:
    """The deadline of a loop that repeats clicks until enough have landed: it moves on with
    each one that lands (progressed), so check fails only when none has for `seconds`."""

    def __init__(self, what, seconds=STALL):
        self.what, self.seconds, self.mark = what, seconds, time.time()

    def progressed(self):
        self.mark = time.time()

    def check(self, detail=""):
        if time.time() - self.mark > self.seconds:
            fail_with_shot("%s: nothing landed for %d s%s" % (self.what, self.seconds, detail))


# The game only sees a press that is still down at the end of a frame's message processing,
# and a frame can take tens of milliseconds under Xvfb: hold buttons and keys that long.
HOLD = 0.15


def click(x, y):
    run(["xdotool", "mousemove", str(x), str(y)])
    time.sleep(0.1)
    run(["xdotool", "mousedown", "1"])
    time.sleep(HOLD)
    run(["xdotool", "mouseup", "1"])


# Away from the words and the poem, and inside the window both in fullscreen and in the framed
# 1280 x 720 window centred on the screen, so that a key pressed before a switch is released
# to the same window (keys go to the window under the pointer).
def park_point():
    return (SCREEN_W - 1280) // 2 + 80, (SCREEN_H + 720) // 2 - 50


def park_pointer():
    x, y = park_point()
    run(["xdotool", "mousemove", str(x), str(y)])


def activate():
    """Without a window manager nothing activates the window, and Wine gives keys only to the
    active window: a click on an empty spot does it."""
    park_pointer()
    time.sleep(0.1)
    click(*park_point())


def key(*names):
    for name in names:
        run(["xdotool", "keydown", name])
    time.sleep(HOLD)
    for name in reversed(names):
        run(["xdotool", "keyup", name])


def fail_with_shot(message, shot=None):
    """Fails, keeping a screenshot for the one who reads the failure: `shot` when the failure
    was read off that one, else one of the moment."""
    path = os.path.join(tempfile.gettempdir(), "quen_e2e_failure_%d.png" % os.getpid())
    try:
        save_png(shot or screenshot(), path)
        message += " (screenshot: %s)" % path
    except Exception:
        pass
    raise Failure(message)


def icon_image(ico_path, size):
    """One bitmap image of an .ico file as ARGB values, top row first."""
    with open(ico_path, "rb") as f:
        ico = f.read()
    count = struct.unpack_from("<H", ico, 4)[0]
    for i in range(count):
        w, h, _, _, _, bits, length, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        if (w or 256) != size:
            continue
        data = ico[offset:offset + length]
        check(bits == 32 and data[:4] == struct.pack("<I", 40),
              "the %d-pixel image of %s is not a 32-bit bitmap" % (size, ico_path))
        pixels = data[40:40 + size * size * 4]  # BGRA rows, bottom up
        rows = [pixels[y * size * 4:(y + 1) * size * 4] for y in range(size)][::-1]
        return [r[k + 3] << 24 | r[k + 2] << 16 | r[k + 1] << 8 | r[k]
                for r in rows for k in range(0, len(r), 4)]
    raise Failure("%s has no %d-pixel image" % (ico_path, size))


ICON = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "resources",
                    "quenmira.ico")


def set_log_pixels(prefix, dpi):
    """Sets HKCU\\Control Panel\\Desktop\\LogPixels in the prefix's user.reg (read when its
    wineserver starts): the DPI GetDpiForWindow reports for every window."""
    path = os.path.join(prefix, "user.reg")
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    value = '"LogPixels"=dword:%08x' % dpi
    header = [i for i, line in enumerate(lines) if line.startswith("[Control Panel\\\\Desktop]")]
    if header:
        i = header[0] + 1
        end = i
        while end < len(lines) and not lines[end].startswith("["):
            end += 1
        lines[i:end] = [line for line in lines[i:end] if not line.startswith('"LogPixels"=')]
        while i < len(lines) and lines[i].startswith("#"):
            i += 1
        lines.insert(i, value)
    else:
        lines += ["", "[Control Panel\\\\Desktop] %d" % int(time.time()), value, ""]
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("\n".join(lines))


def check_window_icon(game, exe):
    """The window shows the program's own icon: the 32 x 32 image Wine gives the X window
    (_NET_WM_ICON, ARGB cardinals) is the one in app/resources/quenmira.ico."""
    out = run(["xprop", "-id", game.window, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"]).stdout.decode()
    check("=" in out, "the window has no icon: %r" % out)
    values = [int(v) for v in out.split("=", 1)[1].replace("\n", "").split(",")]
    icons, i = {}, 0
    while i + 2 <= len(values):
        w, h = values[i], values[i + 1]
        icons[(w, h)] = values[i + 2:i + 2 + w * h]
        i += 2 + w * h
    check((32, 32) in icons, "no 32 x 32 window icon among %s" % sorted(icons))
    check(icons[(32, 32)] == icon_image(ICON, 32), "the window's icon is not the program's")


# ---- Tests ------------------------------------------------------------------------------------

def test_start_and_click(exe, prefix):
    game = Game(exe, prefix)
    try:
        game.wait_window()
        park_pointer()
        game.wait_fullscreen("the window covering the screen")
        check_window_icon(game, exe)
        area = word_area(SCREEN_W, SCREEN_H)

        # Exactly three words, all inside the word area, on black. Words fade in and respawn
        # during the introduction, so look until all three are bright at once.
        def three_words():
            shot = screenshot()
            everything = blobs(shot)
            inside = [b for b in everything
                      if b["x0"] >= area[0] and b["x1"] <= area[2] and b["y0"] >= area[1]
                      and b["y1"] <= area[3]]
            if len(inside) > 3:
                fail_with_shot("more than three words at start: %s" % inside)
            check(len(everything) == len(inside), "something drawn outside the word area: %s"
                  % [b for b in everything if b not in inside])
            bright = [b for b in inside if b["peak"] > 230]
            return (shot, bright) if len(bright) == 3 else None

        shot, words = wait_for("three bright words", three_words, HANG)
        w, h, pixels = shot
        for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1), (w // 2, h // 2)):
            check(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3] == b"\x00\x00\x00",
                  "background at (%d, %d) is not black" % (x, y))
        for b in words:
            r, g, bl = b["colour"]
            check(abs(r - g) < 8 and abs(g - bl) < 8, "a word is not white: %s" % b)

        # The word under the pointer turns magenta. A title word may fade out and move away
        # while the pointer gets there: try the brightest word again from a new screenshot.
        def hover_turns_magenta():
            words = sorted((b for b in blobs(screenshot(), *area) if b["peak"] > 230),
                           key=lambda b: -b["peak"])
            if not words:
                return None
            target = words[0]
            run(["xdotool", "mousemove", str(target["cx"]), str(target["cy"])])
            deadline = time.time() + ANSWER
            while time.time() < deadline:
                near = blobs(screenshot(), target["x0"] - 30, target["y0"] - 30,
                             target["x1"] + 30, target["y1"] + 30)
                if any(b["colour"][0] > 120 and b["colour"][1] < 30 and b["colour"][2] > 120
                       for b in near):
                    return True
                time.sleep(0.2)
            return None
        wait_for("the hovered word turning magenta", hover_turns_magenta, HANG)
        park_pointer()

        # Click each title word once; the poem grows by one word per click. The three words
        # differ in size ("quen" is wider, "mi" taller than "ra"), which tells them apart
        # when one has moved to a new place.
        clicked = []
        stall = Stall("clicking the three title words")
        while len(clicked) < 3:
            stall.check()
            shot = screenshot()
            candidates = [b for b in blobs(shot, *area) if b["peak"] > 200 and not any(
                abs((b["x1"] - b["x0"]) - c[0]) <= 3 and abs((b["y1"] - b["y0"]) - c[1]) <= 3
                for c in clicked)]
            if not candidates:
                time.sleep(0.3)
                continue
            b = candidates[0]
            before = len(poem_words(shot))
            print("clicking a word of %dx%d pixels at (%d, %d)" % (b["x1"] - b["x0"], b["y1"] - b["y0"], b["cx"], b["cy"]))
            click(b["cx"], b["cy"])
            park_pointer()
            try:
                wait_for("the clicked word in the poem",
                         lambda: len(poem_words(screenshot())) == before + 1 or None, ANSWER,
                         keep_shot=False)
                clicked.append((b["x1"] - b["x0"], b["y1"] - b["y0"]))
                stall.progressed()
            except Failure:
                pass  # it moved away before the click landed; look again

        # The poem: three words on one line at the top left.
        poem = poem_words(screenshot())
        check(len(poem) == 3, "poem shows %d words, expected 3" % len(poem))
        check(min(b["x0"] for b in poem) < 20 and min(b["y0"] for b in poem) < 20,
              "the poem does not start at the top left: %s" % poem)
        check(max(b["y1"] for b in poem) - min(b["y0"] for b in poem) < 30,
              "the three words are not on one line")

        # The full stop joins the title words; clicking it opens the field.
        def full_stop():
            small = [b for b in blobs(screenshot(), *area)
                     if b["x1"] - b["x0"] <= 8 and b["y1"] - b["y0"] <= 8 and b["peak"] > 200]
            return small[0] if small else None
        stall = Stall("clicking the full stop")
        while True:
            stall.check()
            stop = wait_for("the full stop", full_stop, HANG)
            click(stop["cx"], stop["cy"])
            park_pointer()
            try:
                wait_for("the full stop in the poem",
                         lambda: len(poem_words(screenshot())) == 4 or None, ANSWER,
                         keep_shot=False)
                break
            except Failure:
                pass

        # The field: many more words than the introduction's four, up to 32 (close words
        # may touch and count as one).
        def field():
            n = len([b for b in blobs(screenshot(), *area) if b["peak"] > 100])
            check(n <= 32, "more than 32 words: %d" % n)
            return n if n >= 20 else None
        n = wait_for("the field of 32 words", field, HANG)
        print("field shows %d separate words" % n)
        return 0
    finally:
        game.kill()


def test_escape(exe, prefix):
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        game.wait_fullscreen()
        activate()
        key("Escape")
        game.wait_client_size((1280, 720), "a 1280 x 720 client area after Escape")
        x, y, w, h = game.geometry()
        check((x, y) == (320, 180), "the framed window is not centred: %s" % ((x, y),))
        activate()
        key("Escape")
        game.wait_fullscreen("fullscreen again after a second Escape")
        return 0
    finally:
        game.kill()


def test_close(exe, prefix):
    """Alt+F4 held (keydown, pause, keyup) and instant (xdotool key): each time the process ends
    by itself with exit code 0. The game leaves its window to end with the process, so Wine has
    no unmapping to wait for. How long the end takes is printed, not judged: a busy machine
    decides that (the close-time benchmark is app_exit_test, its medians in docs/timings.md)."""
    def held():
        run(["xdotool", "keydown", "Alt_L"])
        started = time.time()
        run(["xdotool", "keydown", "F4"])
        time.sleep(HOLD)
        run(["xdotool", "keyup", "F4"])
        run(["xdotool", "keyup", "Alt_L"])
        return started

    def instant():
        started = time.time()
        run(["xdotool", "key", "alt+F4"])
        return started

    for name, press in (("held", held), ("instant", instant)):
        game = Game(exe, prefix)
        try:
            game.wait_playing()
            activate()
            time.sleep(0.3)  # the activating click's frames are over
            started = press()
            code = game.wait_exit(HANG)
            elapsed = time.time() - started
            check(code is not None, "still running %d s after a %s Alt+F4" % (HANG, name))
            check(code == 0, "exit code %d after a %s Alt+F4; standard error: %r"
                  % (code, name, game.stderr()))
            print("%s Alt+F4: ended %.2f s after F4 went down, exit code 0" % (name, elapsed))
        finally:
            game.kill()
    return 0


def private_prefix(prefix, font=None, content=None):
    """A private prefix that shares drive C with `prefix` through symbolic links, except the
    Fonts folder (copied), in which `font` (a name or a tuple of names), when given, is missing
    (content None) or holds `content`. The files at the top (the registry, which Wine rewrites)
    are copied."""
    left_out = font if isinstance(font, tuple) else (font,)
    private = tempfile.mkdtemp(prefix="quen_e2e_prefix_")
    for name in os.listdir(prefix):
        source = os.path.join(prefix, name)
        # Debian's Wine keeps the name of the wineserver's socket folder in "wineserver": the
        # private prefix gets its own. The other files are the registry and the update stamp.
        if os.path.isfile(source) and name != "wineserver":
            shutil.copy2(source, private)
    os.makedirs(os.path.join(private, "dosdevices"))
    os.symlink("../drive_c", os.path.join(private, "dosdevices", "c:"))
    os.symlink("/", os.path.join(private, "dosdevices", "z:"))
    drive = os.path.join(prefix, "drive_c")
    for name in os.listdir(drive):
        if name.lower() not in ("windows", "users"):
            os.makedirs(os.path.join(private, "drive_c"), exist_ok=True)
            os.symlink(os.path.join(drive, name), os.path.join(private, "drive_c", name))
    private_users(os.path.join(drive, "users"), os.path.join(private, "drive_c", "users"))
    windows = os.path.join(drive, "windows")
    private_windows = os.path.join(private, "drive_c", "windows")
    os.makedirs(private_windows)
    for name in os.listdir(windows):
        if name.lower() != "fonts":
            os.symlink(os.path.join(windows, name), os.path.join(private_windows, name))
    fonts = os.path.join(private_windows, "Fonts")
    os.makedirs(fonts)
    for name in os.listdir(os.path.join(windows, "Fonts")):
        if name not in left_out:
            shutil.copy2(os.path.join(windows, "Fonts", name), fonts)
    if font and content is not None:
        with open(os.path.join(fonts, font), "wb") as f:
            f.write(content)
    return private


def link_all_but(source, target, own):
    """`target` as a folder whose entries link to those of `source`, except the names in `own`,
    which become empty folders of its own."""
    os.makedirs(target)
    for name in os.listdir(source):
        if name not in own:
            os.symlink(os.path.join(source, name), os.path.join(target, name))
    for name in own:
        os.makedirs(os.path.join(target, name), exist_ok=True)


def private_users(users, private):
    """Each Wine user's Documents and AppData\\Local of the private prefix's own (empty at the
    start), so that the game's poems never reach the home folder (which a fresh prefix's
    Documents links to) or another test's game."""
    os.makedirs(private)
    for user in os.listdir(users):
        source = os.path.join(users, user)
        if user == "Public" or not os.path.isdir(source):
            os.symlink(source, os.path.join(private, user))
            continue
        link_all_but(source, os.path.join(private, user), ("Documents", "AppData"))
        appdata = os.path.join(private, user, "AppData")
        os.rmdir(appdata)
        link_all_but(os.path.join(source, "AppData"), appdata, ("Local",))
        local = os.path.join(appdata, "Local")
        os.rmdir(local)
        link_all_but(os.path.join(source, "AppData", "Local"), local, ())


def rename_user(prefix, name):
    """Gives the private prefix's Windows user another name: the user's folder under
    drive_c/users and the paths in the registry files (Wine writes characters beyond ASCII in
    them as \\x and four hex digits of UTF-16)."""
    old = os.path.basename(wine_user_folder(prefix))
    users = os.path.join(prefix, "drive_c", "users")
    os.rename(os.path.join(users, old), os.path.join(users, name))
    escaped = "".join(c if ord(c) < 0x80 else "".join("\\x%04x" % u for u in
                      struct.unpack("<%dH" % (len(c.encode("utf-16-le")) // 2), c.encode("utf-16-le")))
                      for c in name)
    for reg in ("system.reg", "user.reg", "userdef.reg"):
        path = os.path.join(prefix, reg)
        if not os.path.exists(path):
            continue
        with open(path, "r", encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        text = text.replace("C:\\\\users\\\\%s" % old, "C:\\\\users\\\\%s" % escaped)
        with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(text)


def wine_user_folder(prefix):
    """The Wine user's own folder in a prefix: drive_c/users/<the one that is not Public>."""
    users = os.path.join(prefix, "drive_c", "users")
    names = [n for n in sorted(os.listdir(users)) if n != "Public"]
    check(names, "no Wine user in %s" % users)
    return os.path.join(users, names[0])


# What the player reads when a font cannot be used, and what log.txt keeps.
FONT_UNREADABLE = "the font file C:\\Windows\\Fonts\\%s could not be read (File not found)"
FONT_NO_FONT = "the font file C:\\Windows\\Fonts\\%s is not a TrueType font the game can use"
FONT_LOGGED = "[ERROR] gl_default_font_atlas_create Font file could not be read: C:\\Windows\\Fonts\\%s."


def font_failure(exe, prefix, font, content, line, logged):
    """Without a usable `font` (a name or a tuple of names) the game ends with exit code 1 and
    one line on standard error in the player's words, `line`; log.txt keeps `logged`, the
    technical line of the first failure."""
    game = Game(exe, prefix, font=font, font_content=content)
    try:
        code = game.wait_exit(2 * HANG)
        check(code is not None, "still running %d s after start without a usable %s" % (2 * HANG, font))
        message = game.stderr().replace("\r\n", "\n")  # the C run time's text mode
        check(code == 1, "exit code %s without a usable %s" % (code, font))
        check(message == "Quenmira could not start: %s.\n" % line,
              "standard error is %r, expected the line %r" % (message, line))
        with open(os.path.join(game.workdir, "log.txt"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        check(logged in log, "log.txt lacks %r: %r" % (logged, log))
        print("exit code %d; standard error:\n%s" % (code, message))
        return 0
    finally:
        game.kill()


def test_font_dialog(exe, prefix):
    """A player who starts the game from a console also gets the message box; Enter closes it
    and the game ends."""
    game = Game(exe, prefix, font="consola.ttf", terminal=True)
    try:
        def dialog():
            check(game.proc.poll() is None, "ended without a message box (exit code %s): %s"
                  % (game.proc.returncode, game.stderr()))
            geometry = game.geometry()
            return geometry if geometry and geometry[2] < SCREEN_W // 2 else None
        x, y, w, h = wait_for("the message box", dialog, 2 * HANG)
        time.sleep(0.5)
        click(x + 20, y + 20)  # activates it, away from its button
        key("Return")
        code = game.wait_exit(HANG)
        check(code is not None, "still running %d s after Enter in the message box" % HANG)
        check(code != 0, "exit code 0 after a failed start")
        try:
            wait_for("standard error naming consola.ttf", lambda: "consola.ttf" in game.stderr() or None,
                     HANG, keep_shot=False)
        except Failure:
            raise Failure("standard error does not name consola.ttf: %r" % game.stderr())
        print("message box %dx%d closed with Enter; exit code %d" % (w, h, code))
        return 0
    finally:
        game.kill()


def test_font_missing(exe, prefix):
    return font_failure(exe, prefix, "consola.ttf", None, FONT_UNREADABLE % "consola.ttf",
                        FONT_LOGGED % "consola.ttf")


def test_fonts_missing(exe, prefix):
    """Both fonts missing: both are named, in the order the game reads them."""
    return font_failure(exe, prefix, ("consola.ttf", "Verdana.ttf"), None,
                        "%s; %s" % (FONT_UNREADABLE % "consola.ttf", FONT_UNREADABLE % "Verdana.ttf"),
                        FONT_LOGGED % "consola.ttf")


def test_font_not_a_font(exe, prefix):
    return font_failure(exe, prefix, "Verdana.ttf", b"This is not a TrueType font.\n" * 40,
                        FONT_NO_FONT % "Verdana.ttf",
                        "[ERROR] gl_font_add Font file is not a usable TrueType font: "
                        "C:\\Windows\\Fonts\\Verdana.ttf.")


# ---- The player's keepsakes: taps, the poem's file, Ctrl+C, F12, wrapping ------------------

def tap(x, y):
    """A click whose press and release arrive together, as a touchpad tap sends them."""
    run(["xdotool", "mousemove", str(x), str(y), "click", "1"])


def tap_key(name):
    run(["xdotool", "key", name])


def poem_files(game):
    """The game's poem files, wherever it keeps them (Game.poem_folder)."""
    folder = game.poem_folder()
    if not folder:
        return []
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".txt"))


def poem_text(game):
    """The poem's file as bytes; None while there is none. Exactly one file per game."""
    files = poem_files(game)
    check(len(files) <= 1, "more than one poem file: %s" % files)
    if not files:
        return None
    with open(files[0], "rb") as f:
        return f.read()


def title_word(b):
    """Which title word a blob is: "quen" is the widest, "mi" (with the dot of the i) is taller
    than "ra"."""
    if b["x1"] - b["x0"] > 40:
        return "quen"
    return "mi" if b["y1"] - b["y0"] >= 16 else "ra"


def click_introduction(game, held=()):
    """Clicks the three title words and then the full stop, each once, instantly unless its name
    is in `held`. After each click the poem's file must hold exactly the words clicked so far.
    Returns the file's bytes."""
    area = word_area(SCREEN_W, SCREEN_H)
    expected = b""
    done = []
    stall = Stall("clicking the introduction's words")
    while len(done) < 4:
        stall.check(" (done: %s)" % done)
        shot = screenshot()
        found = [b for b in blobs(shot, *area) if b["peak"] > 200]
        if len(done) < 3:
            candidates = [b for b in found if b["x1"] - b["x0"] > 8 and title_word(b) not in done]
            # mi and ra are told apart by height: only trust it with both on screen.
            narrow = [b for b in found if 8 < b["x1"] - b["x0"] <= 40]
            if "mi" not in done and "ra" not in done and len(narrow) < 2:
                candidates = [b for b in candidates if title_word(b) == "quen"]
        else:
            candidates = [b for b in found if b["x1"] - b["x0"] <= 8 and b["y1"] - b["y0"] <= 8]
        if not candidates:
            time.sleep(0.3)
            continue
        b = candidates[0]
        word = title_word(b) if len(done) < 3 else "."
        if word in held:
            click(b["cx"], b["cy"])
        else:
            tap(b["cx"], b["cy"])
        park_pointer()
        want = expected + (b".\r\n" if word == "." else word.encode() + b" ")
        try:
            wait_for("%r in the poem's file" % word, lambda: poem_text(game) == want or None, ANSWER,
                     keep_shot=False)
        except Failure:
            got = poem_text(game)
            # Told apart by height alone, a fading "mi" whose dot is still dim looks like "ra":
            # the other title word, appended once, is a right click on a misread word.
            others = [w for w in ("quen", "mi", "ra") if w not in done and w != word]
            misread = [w for w in others if got == expected + w.encode() + b" "] if len(done) < 3 else []
            if not misread:
                check(got in (None, expected), "the poem's file holds %r after clicking %r onto %r"
                      % (got, word, expected))
                continue  # the word moved away before the click landed
            print("a click on what looked like %r wrote %r" % (word, misread[0]))
            word, want = misread[0], got
        expected = want
        done.append(word)
        stall.progressed()
        print("clicked %r (%s): file holds %r" % (word, "held" if word in held else "tap", expected))
    return expected


def test_taps_write_words(exe, prefix):
    """Instant clicks write each title word once, a held click still works, and the file holds
    exactly the clicked words and separators in order."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        check(poem_text(game) is None, "a poem file before the first word")
        text = click_introduction(game, held=("mi",))
        # The screen agrees: four words in the poem's first line.
        wait_for("four words in the poem on screen",
                 lambda: len(poem_words(screenshot())) == 4 or None, HANG)
        check(not os.path.exists(os.path.join(game.workdir, "log.txt")),
              "log.txt written while nothing went wrong")
        check(game.poem_folder() == game.poem_places()["documents"],
              "the poem is in %s, not in Documents\\Quenmira" % game.poem_folder())
        names = os.listdir(game.poem_folder())
        check(len(names) == 1 and re.match(r"^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.txt$", names[0]),
              "the poems folder holds %s" % names)
        print("poem file %s: %r" % (names[0], text))
        return 0
    finally:
        game.kill()


def test_escape_tap(exe, prefix):
    """`xdotool key Escape` (press and release at once) toggles, once per stroke."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        game.wait_fullscreen()
        for want in ((1280, 720), (SCREEN_W, SCREEN_H), (1280, 720)):
            activate()
            tap_key("Escape")
            game.wait_client_size(want, "a %d x %d client area after a tapped Escape" % want)
            # Once: it stays so.
            time.sleep(0.5)
            check(game.client_size() == want,
                  "one Escape stroke toggled more than once: %s" % (game.geometry(),))
        return 0
    finally:
        game.kill()


def test_kill_keeps_poem(exe, prefix):
    """SIGKILL right after a click leaves a complete poem: every word clicked before, and the
    last word either whole or not at all."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        text = click_introduction(game)
        # One more word, then the kill at once.
        area = word_area(SCREEN_W, SCREEN_H)
        words = wait_for("a word of the field", lambda: [b for b in blobs(screenshot(), *area)
                                                        if b["peak"] > 200 and b["x1"] - b["x0"] > 20], HANG)
        tap(words[0]["cx"], words[0]["cy"])
        time.sleep(0.02)
        os.killpg(game.proc.pid, signal.SIGKILL)
        game.proc.wait(timeout=HANG)
        after = poem_text(game)
        check(after is not None and after.startswith(text),
              "after the kill the file holds %r, not the %r clicked before" % (after, text))
        rest = after[len(text):]
        check(rest == b"" or re.match(rb"^[^\s]+ $", rest), "a torn poem after the kill: %r" % after)
        leftovers = [n for n in os.listdir(game.poem_folder()) if not n.endswith(".txt")
                     and not n.endswith(".tmp")]
        check(not leftovers, "unexpected files: %s" % leftovers)
        print("after SIGKILL the file holds %r" % after)
        return 0
    finally:
        game.kill()


NOTICE_AREA = (0, SCREEN_H - 40, 1100, SCREEN_H)  # the notice's line, bottom left


def notice_blobs(shot):
    """The dim grey text at the bottom left (the line shown while the poem cannot be saved)."""
    x0, y0, x1, y1 = NOTICE_AREA
    height = shot[1]
    found = blobs(shot, x0, height - (y1 - y0), x1, height)
    return [b for b in found if 90 <= b["peak"] <= 200 and
            max(b["colour"]) - min(b["colour"]) < 12]


def click_words(game, count):
    """Clicks words until the poem on screen holds `count` of them (any words, no file
    needed)."""
    area = word_area(SCREEN_W, SCREEN_H)
    shown = 0
    stall = Stall("growing the poem on screen to %d words" % count)
    while shown < count:
        stall.check(" (%d shown)" % shown)
        found = [b for b in blobs(screenshot(), *area) if b["peak"] > 200 and b["x1"] - b["x0"] > 8]
        if found:
            tap(found[0]["cx"], found[0]["cy"])
            park_pointer()
            time.sleep(0.5)
        now = len(poem_words(screenshot()))
        if now > shown:
            stall.progressed()
        shown = now
    return shown


def test_save_fails_warns_once(exe, prefix):
    """No place for poems can hold a folder (Documents\\Quenmira, the local application data's
    Quenmira and poems/ in the working directory all blocked): one warning in log.txt naming the
    file in Documents and the reason; the game keeps running and drawing the poem, and shows
    one dim line at the bottom left naming the folder and the reason."""
    game = Game(exe, prefix, blocked=("documents", "local", "workdir"))
    try:
        game.wait_playing()
        check(not notice_blobs(screenshot()), "a notice before any save was tried")
        click_words(game, 2)
        log_path = os.path.join(game.workdir, "log.txt")
        log = wait_for("log.txt", lambda: os.path.exists(log_path) and open(log_path, "rb").read(), HANG)
        lines = [l for l in log.decode("utf-8", "replace").splitlines() if "poem" in l]
        check(len(lines) == 1, "expected one warning about the poem in log.txt: %r" % log)
        check(re.match(r"^\[WARNING\] Could not save the poem to C:\\users\\[^\\]+\\Documents\\Quenmira\\"
                       r"\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.txt: .+\.$", lines[0]),
              "the warning does not name the file and the reason: %r" % lines[0])
        notice = wait_for("the notice at the bottom left", lambda: notice_blobs(screenshot()), HANG)
        shot = screenshot()
        kept = os.path.join(tempfile.gettempdir(), "quen_e2e_notice.png")
        save_png(shot, kept)
        print("screenshot with the notice kept at %s" % kept)
        x0 = min(b["x0"] for b in notice)
        x1 = max(b["x1"] for b in notice)
        check(x0 <= 14 and x1 > 300, "the notice is not a line from the left edge: %s" % notice)
        check(len(poem_words(shot)) >= 2, "the poem is no longer drawn")
        check(game.proc.poll() is None, "the game ended")
        print("log.txt: %r" % log)
        return 0
    finally:
        game.kill()


# The stand-in for an East Asian font of Windows (Debian's fonts-droid-fallback).
CJK_FONT = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"


def font_collection(path):
    """The font file at `path` as a one-font collection (.ttc), the form Windows keeps its East
    Asian fonts in: a "ttcf" header, and every table offset moved past it."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    header = 16
    for t in range(struct.unpack(">H", data[4:6])[0]):
        at = 12 + 16 * t + 8
        data[at:at + 4] = struct.pack(">I", struct.unpack(">I", data[at:at + 4])[0] + header)
    return b"ttcf" + struct.pack(">III", 0x00010000, 1, header) + bytes(data)


def test_notice_scripts(exe, prefix):
    """Every place for poems blocked, for players whose Windows user names are Polish and
    Russian, or Japanese: the notice names the folder with every character drawn. The game's
    font draws the Latin and Cyrillic letters itself; the Japanese ones come from an East Asian
    font of the system (a stand-in, as a collection named as Windows names its Japanese font),
    and without any such font the replacement mark stands in. log.txt says which. In the
    framed 1280 x 720 window the notice wraps, and its lines stay inside the window."""
    if not os.path.exists(CJK_FONT):
        print("skipped: %s is missing (scripts/setup.sh installs fonts-droid-fallback)" % CJK_FONT)
        return 77
    collection = font_collection(CJK_FONT)
    # Łukasz Иван Brzęczyszczykiewicz-Wąsowski: long enough that the notice wraps in 1280 px
    polish = ("\u0141ukasz \u0418\u0432\u0430\u043d Brz\u0119czyszczykiewicz-W\u0105sowski")
    japanese = "\u5c71\u7530\u592a\u90ce"                 # 山田太郎
    cases = (("polish", polish, None, "C.UTF-8", "more characters: \u0141\u0418\u0432\u0430\u043d"),
             ("japanese", japanese, collection, "ja_JP.UTF-8", "more characters: " + japanese),
             ("japanese without a font", japanese, None, "ja_JP.UTF-8", "drawn as \ufffd: " + japanese))
    crops = {}
    for label, name, lender, lang, expected in cases:
        game = Game(exe, prefix, user=name, blocked=("documents", "local", "workdir"),
                    font="msgothic.ttc" if lender else None, font_content=lender,
                    env={"LANG": lang, "LC_ALL": lang})
        try:
            game.wait_playing()
            click_words(game, 2)
            wait_for("the notice at the bottom left", lambda: notice_blobs(screenshot()), HANG)
            log = wait_for("log.txt saying how the notice's characters are drawn",
                           lambda: expected in game.log_text() and game.log_text(), HANG)
            check("C:\\users\\%s\\Documents\\Quenmira" % name in log,
                  "log.txt does not name the user's Documents: %r" % log)
            shot = screenshot()
            kept = os.path.join(tempfile.gettempdir(), "quen_e2e_notice_%s.png" % label.replace(" ", "_"))
            save_png(shot, kept)
            width, height = shot[0], shot[1]
            band = 60
            crops[label] = [shot[2][(height - band + y) * width * 3:(height - band + y) * width * 3 + 1100 * 3]
                            for y in range(band)]
            lines = [l for l in log.splitlines() if "poem" in l or "font" in l]
            print("%s: screenshot kept at %s; log: %r" % (label, kept, lines))
            # The framed window: the notice wraps to its width, all of it inside.
            key("Escape")
            game.wait_client_size((1280, 720), "the framed 1280 x 720 window")
            time.sleep(1.0)
            framed = screenshot()
            x, y, w, h = game.geometry()
            # Each line's first character stands at the left margin: count the lines by them.
            starts = [b for b in blobs(framed, x, y + h - 200, x + 40, y + h)
                      if 90 <= b["peak"] <= 200 and max(b["colour"]) - min(b["colour"]) < 12]
            tops = sorted(b["y0"] for b in starts)
            rows = [t for i, t in enumerate(tops) if i == 0 or t - tops[i - 1] > 12]
            if label == "polish":
                check(len(rows) >= 2, "the notice did not wrap in the framed window: line starts %s"
                      % [(b["x0"], b["y0"]) for b in starts])
            else:
                check(rows, "no notice in the framed window")
            save_png(framed, kept.replace(".png", "_framed.png"))
        finally:
            game.kill()
    check(crops["japanese"] != crops["japanese without a font"],
          "the notice looks the same with and without the East Asian font")
    return 0


def click_one_more_word(game, text, seconds=STALL):
    """Clicks words of the field until the poem's file holds `text` and one more word; returns
    the file's bytes. A word may fade or drift away before the click lands: then it tries
    another."""
    area = word_area(SCREEN_W, SCREEN_H)
    deadline = time.time() + seconds
    tries = 0
    while True:
        if time.time() >= deadline:
            fail_with_shot("no word was added to %r after %d clicks" % (text, tries))
        words = [b for b in blobs(screenshot(), *area) if b["peak"] > 200 and b["x1"] - b["x0"] > 20]
        if words:
            # A different word each time: two words side by side may make one blob.
            b = words[tries % len(words)]
            tap(b["cx"], b["cy"])
            park_pointer()
            tries += 1
        try:
            return wait_for("one more word in the poem's file",
                            lambda: (poem_text(game) or b"").startswith(text) and
                            len(poem_text(game)) > len(text) and poem_text(game), ANSWER, keep_shot=False)
        except Failure:
            pass


def test_save_places(exe, prefix):
    """Documents\\Quenmira blocked: the poem goes to the local application data's Quenmira folder,
    and nothing to the working directory. That folder removed during the game: the next click's
    save makes it again with the whole poem."""
    game = Game(exe, prefix, blocked=("documents",))
    try:
        game.wait_playing()
        text = click_introduction(game)
        places = game.poem_places()
        check(game.poem_folder() == places["local"], "the poem is in %s" % game.poem_folder())
        check(not os.path.exists(places["workdir"]), "a poems folder in the working directory")
        shutil.rmtree(places["local"])
        after = click_one_more_word(game, text)
        check(game.poem_folder() == places["local"], "saved again in %s" % game.poem_folder())
        # A click that saves slowly may be followed by one more before the file is seen.
        check(re.match(rb"^([^\s]+( |\r\n))+$", after[len(text):]), "the poem after the removal: %r" % after)
        print("saved again after the folder was removed: %r" % after)
        return 0
    finally:
        game.kill()


def game_cpu_seconds(game):
    """User and system CPU time of the game's own process (the Windows program, not Wine's
    helpers), from /proc."""
    total = 0.0
    tick = os.sysconf("SC_CLK_TCK")
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read()
            with open("/proc/%s/stat" % pid) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        # fields[2] is the process group (the game was started in a session of its own).
        if int(fields[2]) != game.proc.pid or b"quenmira" not in cmdline.lower():
            continue
        total += (int(fields[11]) + int(fields[12])) / tick
    return total


LOST_LINE = "[WARNING] The graphics device was lost (DXGI_ERROR_DEVICE_REMOVED); the game makes it again."


def test_device_loss(exe, prefix):
    """The device-loss build of the game (the same program with a test switch) reports the
    device removed at the Present after F11, pressed once the introduction was played, and
    keeps making a device failing for 20 s. Meanwhile the game uses under a tenth of one core
    (measured for 3.5 s: the failing time leaves room for a slow machine to take its readings);
    then it makes everything again and draws the same poem and words, the poem's file is
    unchanged and log.txt holds one line."""
    lossy = os.path.join(os.path.dirname(os.path.abspath(exe)), "quenmira_device_loss.exe")
    check(os.path.isfile(lossy), "no %s" % lossy)
    failing = 20.0
    game = Game(lossy, prefix, env={"QUEN_RECREATE_FAILS_MS": "%d" % (failing * 1000)})
    try:
        game.wait_playing()
        text = click_introduction(game)
        words_before = len(poem_words(screenshot()))
        log_path = os.path.join(game.workdir, "log.txt")
        activate()
        tap_key("F11")
        wait_for("the loss in log.txt", lambda: os.path.exists(log_path) or None, HANG, interval=0.05)
        lost_at = time.time()
        time.sleep(0.5)
        cpu0, t0 = game_cpu_seconds(game), time.time()
        time.sleep(3.5)
        cpu1, t1 = game_cpu_seconds(game), time.time()
        share = (cpu1 - cpu0) / (t1 - t0)
        print("while the device could not be made: %.3f of one core" % share)
        check(t1 - lost_at < failing, "the measurement outlasted the failing %g s" % failing)
        check(share < 0.1, "the game used %.3f of one core while it could not make a device" % share)

        area = word_area(SCREEN_W, SCREEN_H)
        wait_for("the poem and the words drawn again", lambda: (len(poem_words(screenshot())) == words_before
                 and [b for b in blobs(screenshot(), *area) if b["peak"] > 200]) or None, failing + HANG)
        print("drawn again %.1f s after the loss" % (time.time() - lost_at))
        shot = screenshot()
        kept = os.path.join(tempfile.gettempdir(), "quen_e2e_device_loss.png")
        save_png(shot, kept)
        print("screenshot after the recovery kept at %s" % kept)
        check(poem_text(game) == text, "the poem's file changed: %r" % poem_text(game))
        with open(log_path, "rb") as f:
            log = f.read().decode("utf-8", "replace")
        check(log.splitlines() == [LOST_LINE], "log.txt holds %r" % log)
        check(game.proc.poll() is None, "the game ended")
        # It plays on: one more word reaches the file.
        click_one_more_word(game, text)
        return 0
    finally:
        game.kill()


def test_copy_poem(exe, prefix):
    """Ctrl+C puts the poem on the clipboard; an empty poem puts nothing there."""
    if not shutil.which("xclip"):
        print("FAILED: xclip is missing (scripts/setup.sh installs it)")
        return 1
    game = Game(exe, prefix)

    def clipboard():
        r = run(["xclip", "-o", "-selection", "clipboard"])
        return r.stdout if r.returncode == 0 else None
    try:
        game.wait_playing()
        subprocess.run(["xclip", "-selection", "clipboard"], input=b"before", timeout=HANG, check=False)
        activate()
        tap_key("ctrl+c")
        time.sleep(1.0)
        check(clipboard() == b"before", "Ctrl+C with an empty poem changed the clipboard to %r"
              % clipboard())
        text = click_introduction(game)
        activate()
        key("Control_L", "c")  # held
        # X programs get the text with line feeds: Wine turns CR LF into LF for them.
        wait_for("the poem on the clipboard",
                 lambda: clipboard() in (text, text.replace(b"\r\n", b"\n")) or None, HANG)
        print("clipboard: %r" % clipboard())
        return 0
    finally:
        game.kill()


def read_png(path):
    """(width, height, RGB bytes) of a PNG, through ImageMagick."""
    data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE,
                          timeout=HANG, check=False).stdout
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[i + 1:i + 1 + w * h * 3]


def srgb_decoded(value):
    """An sRGB-encoded byte as the linear byte it stands for."""
    c = value / 255.0
    linear = c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return int(round(linear * 255))


def test_picture(exe, prefix):
    """F12 writes poems/<start time> 1.png: the frame as the screen shows it, the poem's white
    pixels at the top left on black."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        click_introduction(game)
        activate()
        tap_key("F12")
        folder = game.poem_places()["documents"]
        pictures = wait_for("a picture beside the poems", lambda: [n for n in os.listdir(folder)
                                                           if n.endswith(".png")] or None, HANG)
        check(re.match(r"^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d 1\.png$", pictures[0]), "picture named %s" % pictures)
        path = os.path.join(folder, pictures[0])
        # The writer rests between bursts: the picture is whole once its IEND chunk is written.
        iend = b"\x00\x00\x00\x00IEND\xaeB`\x82"

        def whole():
            with open(path, "rb") as f:
                return f.read().endswith(iend) or None
        wait_for("the whole picture", whole, HANG)
        screen = screenshot()
        w, h, pixels = read_png(path)
        check((w, h) == (SCREEN_W, SCREEN_H), "picture of %dx%d" % (w, h))
        kept = os.path.join(tempfile.gettempdir(), "quen_e2e_picture.png")
        shutil.copy(path, kept)
        print("picture kept at %s" % kept)
        # The poem's region: white text on black, pixel for pixel as on screen. Wine's Vulkan
        # renderer (WINE_D3D_CONFIG=renderer=vulkan) shows the frame's sRGB bytes decoded to
        # linear values (darker edges), where Windows and Wine's OpenGL renderer show the bytes
        # as drawn, which the picture keeps: there the screen is compared with their decoding.
        shown = srgb_decoded if "renderer=vulkan" in os.environ.get("WINE_D3D_CONFIG", "") \
            else (lambda v: v)
        x0, y0, x1, y1 = POEM_AREA
        white = diff = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                k = (y * w + x) * 3
                p, q = pixels[k:k + 3], screen[2][k:k + 3]
                if min(p) > 200:
                    white += 1
                diff = max(diff, max(abs(shown(p[c]) - q[c]) for c in range(3)))
        check(white > 100, "no white poem pixels at the top left of the picture (%d)" % white)
        check(pixels[0:3] == b"\x00\x00\x00", "the picture's corner is not black")
        check(diff <= 2, "the picture's poem differs from the screen's by up to %d" % diff)
        print("poem region: %d white pixels, largest difference from the screen %d" % (white, diff))
        tap_key("F12")
        wait_for("a second picture", lambda: len([n for n in os.listdir(folder) if n.endswith(" 2.png")]) == 1
                 or None, HANG)
        return 0
    finally:
        game.kill()


def clear_of_marks(shot, words, area=None):
    """The fully drawn words among `words` with no punctuation mark near them (in `area`, the
    word area by default). Marks are looked for down to the faintest pixel: one still fading in
    is too dim to be a blob at the usual brightness, but a click hits it all the same."""
    marks = [b for b in blobs(shot, *(area or word_area(SCREEN_W, SCREEN_H)), threshold=8) if b["x1"] - b["x0"] <= 12]
    return [b for b in words if b["peak"] > 200 and b["x1"] - b["x0"] > 12
            and not any(abs(m["cx"] - b["cx"]) < 32 and abs(m["cy"] - b["cy"]) < 26 for m in marks)]


def test_forty_words(exe, prefix):
    """After 40 clicks on words without punctuation the poem wraps inside the window and its last
    word is on screen."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        click_introduction(game)
        area = word_area(SCREEN_W, SCREEN_H)
        stall = Stall("clicking forty words")
        most = 0

        def words_in_file():
            return (poem_text(game) or b"").split(b"\r\n")[-1].split()
        while len(words_in_file()) < 40:
            if len(words_in_file()) > most:
                most = len(words_in_file())
                stall.progressed()
            stall.check(" (%d words)" % most)
            shot = screenshot()
            shown = blobs(shot, *area)
            # A click hits every word whose box (at least 40 pixels wide) holds the pointer:
            # taps keep clear of the narrow blobs (punctuation), whose line break would start
            # a new paragraph and push the poem's last line below the rows read here. Reading
            # the field takes seconds on a busy machine, and a mark may appear meanwhile: each
            # word is looked at again, with its neighbourhood, just before its tap.
            for b in clear_of_marks(shot, shown)[:6]:
                b = aim_again(b, keep_clear_of_marks=True)
                if b:
                    tap(b["cx"], b["cy"])
                    time.sleep(0.05)
            park_pointer()
            time.sleep(0.3)
        # Taps still on their way can add words after the count is reached: read the last word
        # once the file has stopped changing, and take the screenshot while it stays so.
        previous = [None]

        def settled():
            now = poem_text(game)
            same = now == previous[0]
            previous[0] = now
            return now if same else None

        def screen_with_file():
            text = wait_for("the poem file to stop changing", settled, HANG, interval=2.0)
            shot = screenshot()
            return (text, shot) if poem_text(game) == text else None
        text, shot = wait_for("the screen beside a file that stays the same", screen_with_file, 2 * HANG)
        check(text.count(b"\r\n") == 1, "punctuation was clicked: %r" % text)
        last = words_in_file()[-1].decode()
        # Above the word area only the poem is drawn. A line is a band of rows with bright
        # pixels; lines are three or more dark rows apart, while the dot of an i may sit one dark
        # row above its line. (Counting only rows with many bright pixels split a line into its
        # x-height and a band of descenders, whose last run was not a word.)
        save_png(shot, os.path.join(tempfile.gettempdir(), "quen_e2e_forty_words.png"))
        w, h, pixels = shot
        bright_rows = []
        for y in range(0, area[1]):
            row = pixels[y * w * 3:(y + 1) * w * 3]
            xs = [x for x in range(w) if max(row[3 * x:3 * x + 3]) >= BRIGHT]
            bright_rows.append(xs)
        check(all(x < SCREEN_W - 5 for xs in bright_rows for x in xs), "the poem runs off the right edge")
        bands = []
        for y, xs in enumerate(bright_rows):
            if xs:
                if bands and y - bands[-1][1] <= 1:
                    bands[-1][1] = y + 1
                else:
                    bands.append([y, y + 1])
        check(len(bands) >= 3, "the poem does not wrap onto more lines: bands %s" % bands)
        # The last word: the last run of columns of the last line, split at gaps of a space.
        y0, y1 = bands[-1]
        columns = sorted(set(x for y in range(y0, y1) for x in bright_rows[y]))
        runs = [[columns[0], columns[0]]]
        for x in columns[1:]:
            if x - runs[-1][1] > 9:
                runs.append([x, x])
            else:
                runs[-1][1] = x
        width = runs[-1][1] + 1 - runs[-1][0]
        # DejaVu Sans Mono at 24 pixels from ascent to descent: 1233 of its 2384 units. (14.45,
        # a 24-pixel em, passed words of up to five letters and failed longer last words.)
        advance = 1233 * 24 / 2384
        if abs(width - len(last) * advance) >= advance:
            fail_with_shot("the last word %r is not the last on screen (the last line ends in a word "
                           "%d pixels wide; the poem file holds %r; line bands %s; last line runs %s)"
                           % (last, width, poem_text(game), bands, runs), shot)
        lines = bands
        print("%d words, last %r on line %d" % (len(words_in_file()), last, len(lines)))
        return 0
    finally:
        game.kill()


# ---- Display scales: LogPixels and WM_DPICHANGED --------------------------------------------

HALF_COVERED = 188  # a white glyph covering half a pixel: 0.5 in linear light, sRGB-encoded


def covered_box(shot, b):
    """The box of a blob's pixels that its text covers at least half: the edges of the glyphs
    themselves, without the faint fringe that antialiasing adds at every size alike."""
    w, _, pixels = shot
    xs, ys = [], []
    for y in range(b["y0"], b["y1"]):
        for x in range(b["x0"], b["x1"]):
            k = (y * w + x) * 3
            if max(pixels[k], pixels[k + 1], pixels[k + 2]) >= HALF_COVERED:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def title_word_height(scale, samples=4):
    """The title words' mean height in pixels (half-covered edges), over a few screenshots in
    which all three are fully visible, so that their sub-pixel drift averages out."""
    heights = []
    for _ in range(samples):
        shot, words = bright_title_words(scale, with_shot=True)
        for b in words:
            box = covered_box(shot, b)
            if box:
                heights.append(box[3] - box[1])
        time.sleep(0.3)
    return sum(heights) / float(len(heights))


def bright_title_words(scale, seconds=HANG, with_shot=False):
    """The three title words of the introduction while all three are fully visible at once, as
    blobs (the display scale widens what joins a word's letters). Only the word area's side of
    the screen counts: the poem, at the top left, holds words too."""
    left = int(SCREEN_W * (0.66 - 0.25)) - 2

    def three():
        shot = screenshot()
        found = [b for b in blobs(shot, left=left, scale=scale) if b["peak"] >= 250]
        return (shot, found) if len(found) == 3 else None
    shot, found = wait_for("the three title words bright at scale %g" % scale, three, seconds)
    return (shot, found) if with_shot else found


def click_quen(game, scale, expected=b""):
    """Clicks the middle of "quen" (the widest title word) until the poem's file holds it.
    A title word that reaches the end of its life comes back elsewhere: look again then."""
    stall = Stall("clicking quen at scale %g" % scale)
    while True:
        stall.check()
        quen = max(bright_title_words(scale), key=lambda b: b["x1"] - b["x0"])
        print("clicking a word of %dx%d pixels at (%d, %d)"
              % (quen["x1"] - quen["x0"], quen["y1"] - quen["y0"], quen["cx"], quen["cy"]))
        click(quen["cx"], quen["cy"])
        park_pointer()
        try:
            wait_for("quen in the poem's file", lambda: poem_text(game) == expected + b"quen " or None,
                     ANSWER, keep_shot=False)
            return quen
        except Failure:
            check(poem_text(game) in (None, expected), "the poem's file holds %r after a click on quen"
                  % poem_text(game))


def test_display_scales(exe, prefix):
    """At 100, 125, 150 and 200 % display scaling (Wine's LogPixels 96, 120, 144, 192) the game
    draws at the screen's pixels with everything the same physical size: the title words are
    1.25, 1.5 and 2 times as tall as at 96, a click in the middle of a word writes it, the
    poem's first line starts 10 x scale pixels from the left edge, and (at 120) Escape gives a
    framed window of 1600 x 900."""
    measured = {}
    for dpi in (96, 120, 144, 192):
        scale = dpi / 96.0
        game = Game(exe, prefix, log_pixels=dpi)
        try:
            game.wait_window()
            park_pointer()
            game.wait_fullscreen("fullscreen at %d DPI" % dpi)
            height = title_word_height(scale)
            click_quen(game, scale)
            # The poem's first line, left of where words can drift (at 120 DPI and up 700 x
            # scale pixels would reach into the field's top left corner).
            area = (0, 0, min(int(700 * scale), word_area(SCREEN_W, SCREEN_H)[0] - int(20 * scale)),
                    int(90 * scale))
            def poem_quen():
                shot = screenshot()
                found = [b for b in blobs(shot, *area, scale=scale) if b["peak"] > 230]
                return (shot, found) if found else None
            shot, poem = wait_for("quen in the poem on screen at %d DPI" % dpi, poem_quen, HANG)
            check(len(poem) == 1, "the poem shows %d blobs at %d DPI, expected quen alone: %s" % (len(poem), dpi, poem))
            x0, y0, x1, y1 = covered_box(shot, poem[0])
            if dpi == 144:
                path = os.path.join(tempfile.gettempdir(), "quen_e2e_display_scale_144.png")
                save_png(shot, path)
                print("screenshot at 144 DPI: %s" % path)
            if dpi == 120:
                # Escape: the framed window's 1280 x 720 at 96 DPI is 1600 x 900 here.
                activate()
                key("Escape")
                game.wait_client_size((1600, 900), "the framed window of 1600 x 900 at 120 DPI")
            measured[dpi] = dict(height=height, left=x0, top=y0)
            print("%d DPI: title words %.2f pixels tall on average; the poem's quen at x %d, y %d, %d x %d"
                  % (dpi, height, x0, y0, x1 - x0, y1 - y0))
        finally:
            game.kill()
    base = measured[96]
    for dpi, m in sorted(measured.items()):
        scale = dpi / 96.0
        check(abs(m["height"] - scale * base["height"]) <= 1.0,
              "at %d DPI the title words are %.2f pixels tall, expected %.2f (%.2f x %g)"
              % (dpi, m["height"], scale * base["height"], base["height"], scale))
        # The pen starts at 10 x scale; the first glyph's own left bearing scales with it.
        check(abs(m["left"] - scale * base["left"]) <= 1.0,
              "at %d DPI the poem starts at x %d, expected %.2f" % (dpi, m["left"], scale * base["left"]))
        check(abs(m["top"] - scale * base["top"]) <= 1.0,
              "at %d DPI the poem's first line is at y %d, expected %.2f" % (dpi, m["top"], scale * base["top"]))
    return 0


def send_dpi_changed(game, dpi):
    helper = os.environ.get("QUEN_SEND_DPI_CHANGED")
    check(helper and os.path.isfile(helper), "QUEN_SEND_DPI_CHANGED does not name the helper program")
    code = run(["wine", helper, str(dpi)], env=wine_env(game.prefix)).returncode
    check(code == 0, "WM_DPICHANGED (%d) did not reach the game's window: exit code %d" % (dpi, code))


def test_dpi_changed(exe, prefix):
    """The window is told that it moved to a monitor of 150 % (WM_DPICHANGED, as Windows sends
    it): the text is baked again and the title words come back 1.5 times as tall, a click in the
    middle of one still writes it; back at 100 % they are as tall as at the start."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        height = title_word_height(1.0)
        send_dpi_changed(game, 144)

        def at(scale, want):
            def tall():
                got = title_word_height(scale, samples=2)
                return got if abs(got - want) <= 1.0 else None
            return tall
        got = wait_for("the title words 1.5 times as tall (%.2f pixels)" % (1.5 * height), at(1.5, 1.5 * height), HANG)
        print("title words %.2f pixels tall at 96 DPI, %.2f after WM_DPICHANGED 144" % (height, got))
        click_quen(game, 1.5)
        send_dpi_changed(game, 96)
        got = wait_for("the title words back at %.2f pixels" % height, at(1.0, height), HANG)
        click_quen(game, 1.0, expected=b"quen ")
        print("back at 96 DPI: %.2f pixels; the poem's file holds %r" % (got, poem_text(game)))
        check(game.proc.poll() is None, "the game ended")
        return 0
    finally:
        game.kill()


# ---- Hitches: a stopped process, double clicks -------------------------------------------------

def isolated_words(shot, area, peak=200):
    """Fully drawn words of the field with no other word near them, so that a tap on one can hit
    no other word's box (10 pixels around the text, at least 40 wide). Words still fading in
    count as neighbours too: they are faint on the screen, but their boxes take clicks."""
    found = blobs(shot, *area)
    faint = blobs(shot, *area, threshold=FAINT)
    words = [b for b in found if b["peak"] > peak and b["x1"] - b["x0"] > 12]

    def near(a, b):
        return (a["x0"] - 50 < b["x1"] and b["x0"] - 50 < a["x1"]
                and a["y0"] - 40 < b["y1"] and b["y0"] - 40 < a["y1"])

    def itself(w, b):
        # The word's own blob at the low threshold: a little wider at most (its softest edges).
        return (b["x0"] <= w["cx"] < b["x1"] and b["y0"] <= w["cy"] < b["y1"] and b["x0"] >= w["x0"] - 4
                and b["x1"] <= w["x1"] + 4 and b["y0"] >= w["y0"] - 4 and b["y1"] <= w["y1"] + 4)
    return [w for w in words if not any(near(w, b) and not itself(w, b) for b in faint)]


def aim_again(word, keep_clear_of_marks=False):
    """The word found again on a fresh screenshot, near where `word` was, or None when it has
    faded (or, with keep_clear_of_marks, a punctuation mark has come near it). Choosing a word
    reads the whole field, which takes seconds on a busy machine, and the words drift meanwhile
    (up to 40 pixels in two and a half seconds); this reads only the neighbourhood, so that the
    click follows the screenshot at once."""
    if word is None:
        return None
    shot = screenshot()
    around = (word["x0"] - 40, word["y0"] - 30, word["x1"] + 40, word["y1"] + 30)
    near = [b for b in blobs(shot, *around)
            if b["peak"] > 200 and abs((b["x1"] - b["x0"]) - (word["x1"] - word["x0"])) <= 6]
    if keep_clear_of_marks:
        near = clear_of_marks(shot, near, around)
    return min(near, key=lambda b: abs(b["cx"] - word["cx"]) + abs(b["cy"] - word["cy"]), default=None)


def entries_added(before, after):
    """The entries (each a word and its separator) that `after` adds to `before`, or None when
    `after` is not `before` followed by whole entries."""
    if after is None or not after.startswith(before or b""):
        return None
    added = after[len(before or b""):]
    entries = re.findall(rb"[^\s]+(?: |\r\n)", added)
    return entries if b"".join(entries) == added else None


def one_entry_added(before, after):
    """True when `after` is `before` with exactly one word and its separator added."""
    entries = entries_added(before, after)
    return entries is not None and len(entries) == 1


def near_places(before, after, distance=25):
    """How many of the blobs `before` have a blob of `after` within `distance` pixels."""
    return sum(1 for b in before if any(abs(a["cx"] - b["cx"]) <= distance and abs(a["cy"] - b["cy"]) <= distance
                                        for a in after))


def test_hitch(exe, prefix):
    """The game's process is stopped for 4 s (as a busy machine, a dragged window or a slow disk
    can do). During the stop a tap lands on a word of the picture on screen; after it, that
    word is in the poem's file, 3 times of 3, and the words are still near their places."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        text = click_introduction(game)
        area = word_area(SCREEN_W, SCREEN_H)
        written = 0
        for trial in range(3):
            wait_for("an isolated word of the field", lambda: isolated_words(screenshot(), area) or None, HANG)
            os.killpg(game.proc.pid, signal.SIGSTOP)
            stopped = time.time()
            try:
                # What the player sees during the stall: the last frame presented.
                shot = screenshot()
                seen = blobs(shot, *area)
                words = isolated_words(shot, area)
                check(words, "no isolated word on screen during the stop")
                w = words[0]
                tap(w["cx"], w["cy"])
                park_pointer()
                time.sleep(max(0.0, stopped + 4.0 - time.time()))
            finally:
                os.killpg(game.proc.pid, signal.SIGCONT)
            # A few frames after the stop: the words are where they were, give or take their drift
            # and the few whose lives ended anyway.
            time.sleep(0.3)
            after = blobs(screenshot(), *area)
            kept = near_places([b for b in seen if b["peak"] > 200], after)
            bright = len([b for b in seen if b["peak"] > 200])
            try:
                got = wait_for("the tapped word in the poem's file",
                               lambda: poem_text(game) if poem_text(game) != text else None, HANG, keep_shot=False)
            except Failure:
                got = poem_text(game)
            ok = one_entry_added(text, got)
            written += 1 if ok else 0
            print("stop %d: tap at (%d, %d) %s; the file went from %r to %r; %d of %d bright words "
                  "still near their places" % (trial + 1, w["cx"], w["cy"], "written" if ok else "LOST",
                                               text[-20:], (got or b"")[-20:], kept, bright))
            check(kept * 10 >= bright * 8, "after the stop only %d of %d words are near their places"
                  % (kept, bright))
            text = got if got is not None else text
        check(written == 3, "a tap during the stop was written %d times of 3" % written)
        return 0
    finally:
        game.kill()


def test_double_click(exe, prefix):
    """An xdotool double click on a word (press, release, the double-click press and release, as
    fast as xdotool sends them) writes the word once; three words in turn."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        text = click_introduction(game)
        area = word_area(SCREEN_W, SCREEN_H)
        done = 0
        stall = Stall("double clicks writing a word")
        while done < 3:
            stall.check(" (%d done)" % done)
            words = wait_for("an isolated word of the field", lambda: isolated_words(screenshot(), area) or None, HANG)
            w = words[0]
            run(["xdotool", "mousemove", str(w["cx"]), str(w["cy"]), "click", "--repeat", "2", "--delay", "60", "1"])
            park_pointer()
            try:
                got = wait_for("the double-clicked word in the poem's file",
                               lambda: poem_text(game) if poem_text(game) != text else None, ANSWER, keep_shot=False)
            except Failure:
                continue  # the word faded or moved away before the click: try another
            time.sleep(1.0)  # a second entry would come within a frame or two
            got = poem_text(game)
            print("double click %d at (%d, %d): the file went from %r to %r"
                  % (done + 1, w["cx"], w["cy"], text[-20:], got[-24:]))
            check(one_entry_added(text, got), "a double click wrote %r after %r" % (got[len(text):], text[-20:]))
            text = got
            done += 1
            stall.progressed()
        return 0
    finally:
        game.kill()


def test_stale_buttons(exe, prefix):
    """The left button held, a right click, and the left button let go outside the framed window:
    the next left click still writes its word (twice over). A button whose release went to
    another window must not swallow the next press."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        text = click_introduction(game)
        for round in range(2):
            activate()
            key("Escape")
            game.wait_client_size((1280, 720), "the framed window")
            x, y = park_point()
            run(["xdotool", "mousemove", str(x), str(y)])
            time.sleep(0.1)
            run(["xdotool", "mousedown", "1"])
            time.sleep(HOLD)
            run(["xdotool", "click", "3"])
            time.sleep(HOLD)
            run(["xdotool", "mousemove", "5", "5"])
            time.sleep(0.1)
            run(["xdotool", "mouseup", "1"])
            time.sleep(0.3)
            park_pointer()
            activate()
            key("Escape")
            game.wait_fullscreen("fullscreen again")
            after = click_one_more_word(game, text)
            print("round %d: a left click after the release outside wrote %r" % (round + 1, after[len(text):]))
            text = after
        return 0
    finally:
        game.kill()


def poke(game, *args):
    """Runs quen_window_poke.exe (QUEN_WINDOW_POKE) on the game's prefix and waits for it."""
    helper = os.environ.get("QUEN_WINDOW_POKE")
    check(helper and os.path.isfile(helper), "QUEN_WINDOW_POKE does not name the helper program")
    done = run(["wine", helper] + list(args), env=wine_env(game.prefix))
    check(done.returncode == 0, "quen_window_poke %s failed: %r" % (" ".join(args), done.stdout))


class FocusThief:
    """Another program's window that takes the focus from the game until it is ended."""

    def __init__(self, game):
        helper = os.environ.get("QUEN_WINDOW_POKE")
        check(helper and os.path.isfile(helper), "QUEN_WINDOW_POKE does not name the helper program")
        self.proc = subprocess.Popen(["wine", helper, "steal-focus", "120"], env=wine_env(game.prefix),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], HANG)
        line = self.proc.stdout.readline() if ready else b""
        if b"focused" not in line:
            self.end()
            raise Failure("the other window did not take the focus (%r)" % line)

    def end(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except OSError:
            pass
        self.proc.wait()


def test_focus_click(exe, prefix):
    """Another window takes the focus; a click on a word of the game brings the game back and
    writes that word, three times of three (tapped, held, tapped).

    The word is chosen once the other window has the focus, and found again just before the
    click, since it drifts while the field is read. It may still fade out before the click
    lands: the other window's start takes a second or two, more on a busy machine, and the word
    last clicked is the likeliest to be near its end. So the robot prefers another word, and an
    attempt whose place shows no word just after the click proves nothing about the game: it is
    made again with a new word, a few times at most. A click lost while its word still stood
    there fails at once."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        text = click_introduction(game)
        area = word_area(SCREEN_W, SCREEN_H)
        last = None
        for trial in range(3):
            how = "held click" if trial == 1 else "tap"
            void = []
            while True:
                if len(void) == 4:
                    raise Failure("focus away %d: four words in a row had faded before the %s reached them (%s)"
                                  % (trial + 1, how, ", ".join(void)))
                thief = FocusThief(game)
                try:
                    def chosen():
                        words = isolated_words(screenshot(), area)
                        fresh = [b for b in words if last is None or
                                 abs(b["cx"] - last[0]) > 80 or abs(b["cy"] - last[1]) > 50]
                        return aim_again((fresh or words or [None])[0])
                    w = wait_for("an isolated word of the field", chosen, HANG)
                    if trial == 1:
                        click(w["cx"], w["cy"])
                    else:
                        tap(w["cx"], w["cy"])
                    after_shot = screenshot()
                    park_pointer()
                    try:
                        got = wait_for("the clicked word in the poem's file",
                                       lambda: poem_text(game) if poem_text(game) != text else None, ANSWER,
                                       keep_shot=False)
                    except Failure:
                        got = poem_text(game)
                finally:
                    thief.end()
                last = (w["cx"], w["cy"])
                stood = any(b["peak"] > 120 for b in
                            blobs(after_shot, w["x0"] - 12, w["y0"] - 12, w["x1"] + 12, w["y1"] + 12))
                if got == text and not stood:
                    void.append("(%d, %d)" % last)
                    print("focus away %d: the word at (%d, %d) had faded before the %s reached it; another"
                          % (trial + 1, last[0], last[1], how))
                    continue
                break
            # Two overlapping boxes under a press both write their words; a word fading in
            # can hide next to the chosen one (too faint to see, its box already there).
            added = entries_added(text, got)
            ok = added is not None and (len(added) == 1 or (len(added) == 2 and added[0] != added[1]))
            print("focus away %d: a %s at (%d, %d) %s; the file went from %r to %r"
                  % (trial + 1, how, last[0], last[1], "written" if ok else "NOT written once", text[-20:],
                     (got or b"")[-20:]))
            if not ok:
                fail_with_shot("focus away %d: the %s that brought the game back, on a word still standing "
                               "there, did not write that word once (the screenshot is of just after it)"
                               % (trial + 1, how), after_shot)
            text = got
        return 0
    finally:
        game.kill()


def pictures_in(folder):
    return sorted(n for n in os.listdir(folder) if n.endswith(".png")) if os.path.isdir(folder) else []


def wait_whole_pictures(folder, count):
    """Waits until `count` pictures are in `folder`, each ending in its IEND chunk."""
    iend = b"\x00\x00\x00\x00IEND\xaeB`\x82"

    def whole():
        names = pictures_in(folder)
        if len(names) != count:
            return None
        for n in names:
            with open(os.path.join(folder, n), "rb") as f:
                if not f.read().endswith(iend):
                    return None
        return names
    return wait_for("%d whole pictures" % count, whole, HANG, keep_shot=False)


def test_picture_once(exe, prefix):
    """F12 followed by a 5-second stop of the game's process, and F12 in a framed window made 64 x
    32 pixels, each make exactly one picture."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        click_introduction(game)
        folder = game.poem_places()["documents"]
        activate()
        tap_key("F12")
        time.sleep(0.05)
        os.killpg(game.proc.pid, signal.SIGSTOP)
        try:
            time.sleep(5)
        finally:
            os.killpg(game.proc.pid, signal.SIGCONT)
        wait_whole_pictures(folder, 1)
        time.sleep(3)  # a second picture of the same press would come within frames
        check(len(pictures_in(folder)) == 1, "F12 before a stop made %s" % pictures_in(folder))

        activate()
        key("Escape")
        game.wait_client_size((1280, 720), "the framed window")
        # The system keeps a framed window at least as wide as its caption's buttons: the
        # window becomes as small as it lets it.
        poke(game, "size", "64", "32")
        small = wait_for("the framed window made small",
                         lambda: game.client_size() if game.client_size()[0] < 300 and
                         game.client_size()[1] < 100 else None, HANG)
        print("the framed window made %d x %d" % small)
        for count in (2, 3):
            x, y, w, h = game.geometry()
            click(x + w // 2, y + h // 2)  # the tiny window gets the keys
            tap_key("F12")
            wait_whole_pictures(folder, count)
            time.sleep(2)
            check(len(pictures_in(folder)) == count, "F12 in a 64 x 32 window made %s" % pictures_in(folder))
        print("pictures: %s" % pictures_in(folder))
        return 0
    finally:
        game.kill()


def test_read_only_documents(exe, prefix):
    """Documents\\Quenmira made read-only while the game runs (an immutable folder, which root
    cannot write either): the next click's save puts the whole poem in the local application
    data's Quenmira folder, the log says where, and the file in Documents keeps what it had."""
    game = Game(exe, prefix)
    docs = None
    try:
        game.wait_playing()
        text = click_introduction(game)
        places = game.poem_places()
        docs = places["documents"]
        check(game.poem_folder() == docs, "the poem is in %s" % game.poem_folder())
        if run(["chattr", "+i", docs]).returncode != 0:
            print("chattr +i is not supported here: skipped")
            return 77
        area = word_area(SCREEN_W, SCREEN_H)

        def local_poem():
            names = [n for n in os.listdir(places["local"]) if n.endswith(".txt")] \
                if os.path.isdir(places["local"]) else []
            if len(names) != 1:
                return None
            with open(os.path.join(places["local"], names[0]), "rb") as f:
                got = f.read()
            return got if got.startswith(text) and len(got) > len(text) else None
        stall = Stall("a click saved to the local application data")
        got = None
        while got is None:
            stall.check()
            words = [b for b in blobs(screenshot(), *area) if b["peak"] > 200 and b["x1"] - b["x0"] > 20]
            if words:
                tap(words[0]["cx"], words[0]["cy"])
                park_pointer()
            try:
                got = wait_for("the poem in the local application data", local_poem, ANSWER, keep_shot=False)
            except Failure:
                pass
        with open(os.path.join(docs, os.listdir(docs)[0]), "rb") as f:
            check(f.read() == text, "the file in Documents changed")
        log = game.log_text() or ""
        check("AppData\\Local\\Quenmira" in log and "from now on" in log,
              "log.txt does not say where the poem went: %r" % log)
        print("saved to the local application data: %r; log: %r" % (got, log))
        return 0
    finally:
        if docs:
            run(["chattr", "-i", docs])
        game.kill()


# ---- The framed window on the screen ----------------------------------------------------------

def window_rects(game):
    """(outer, client, work) of the game's window as Windows sees it, each (left, top, right,
    bottom) in screen pixels: the whole window with its caption and borders, which Wine without
    a window manager does not draw, the client area, and the work area of its monitor."""
    helper = os.environ.get("QUEN_WINDOW_RECT")
    check(helper and os.path.isfile(helper), "QUEN_WINDOW_RECT does not name the helper program")
    done = run(["wine", helper], env=wine_env(game.prefix))
    fields = done.stdout.decode().split()
    check(done.returncode == 0 and len(fields) == 15, "no window rectangle: %r" % done.stdout)
    numbers = [int(v) for v in fields[1:5] + fields[6:10] + fields[11:15]]
    return tuple(numbers[0:4]), tuple(numbers[4:8]), tuple(numbers[8:12])


def check_framed_on_screen(game, what):
    """The framed window (the client area no longer the whole screen) lies whole, caption
    included, in the work area, and X shows its client area where Windows says it is."""
    wait_for("the framed window %s" % what,
             lambda: game.client_size() not in ((0, 0), (SCREEN_W, SCREEN_H)) or None, HANG)
    outer, client, work = window_rects(game)

    def placed():
        x, y, w, h = game.geometry() or (0, 0, 0, 0)
        return (x, y, x + w, y + h) == client or None
    try:
        wait_for("X showing the client area where Windows has it", placed, HANG, keep_shot=False)
    except Failure:
        fail_with_shot("%s: X shows the client area at %s, Windows at %s" % (what, game.geometry(), client))
    inside = (outer[0] >= work[0] and outer[1] >= work[1] and outer[2] <= work[2] and outer[3] <= work[3])
    if not inside:
        fail_with_shot("%s: the framed window %s (client area %s) is not whole in the work area %s"
                       % (what, outer, client, work))
    print("%s: window %s, client area %s, work area %s" % (what, outer, client, work))


def test_framed_on_screen(exe, prefix):
    """At 96, 120, 144, 168 and 192 DPI the framed window lies whole on the screen, caption
    included: first as Escape gives it at that scale (150 % and up clamp the 1280 x 720's
    physical size to the 1080-pixel screen), then after the scale changes while fullscreen
    (WM_DPICHANGED, which scales the framed rectangle kept for the way back) and Escape."""
    for start, changed in ((96, 144), (120, 192), (144, 120), (168, 144), (192, 168)):
        game = Game(exe, prefix, log_pixels=start)
        try:
            game.wait_window()
            park_pointer()
            game.wait_fullscreen("fullscreen at %d DPI" % start)
            game.wait_drawing()
            activate()
            key("Escape")
            check_framed_on_screen(game, "at %d DPI" % start)
            activate()
            key("Escape")
            game.wait_fullscreen("fullscreen again at %d DPI" % start)
            send_dpi_changed(game, changed)
            activate()
            key("Escape")
            check_framed_on_screen(game, "after %d DPI became %d while fullscreen" % (start, changed))
        finally:
            game.kill()
    return 0


# ---- Keyboard play and screen readers ----------------------------------------------------------

TITLE_WORDS = ("quen", "mi", "ra")


def poem_tokens(text):
    """The words of a poem's file (bytes), in order."""
    return (text or b"").decode("utf-8").split()


def yellow_pixels(shot, area=None):
    """Where the keyboard's highlight is drawn: (x, y) of the bright yellow pixels."""
    w, h, pixels = shot
    x0, y0, x1, y1 = area or (0, 0, w, h)
    found = []
    for y in range(y0, y1):
        row = y * w * 3
        for x in range(x0, x1):
            i = row + x * 3
            if pixels[i] > 200 and pixels[i + 1] > 200 and pixels[i + 2] < 80:
                found.append((x, y))
    return found


def wait_highlight(what, seconds=HANG):
    """The yellow frame in the word area: (shot, its pixels)."""
    area = word_area(SCREEN_W, SCREEN_H)
    def framed():
        shot = screenshot()
        found = yellow_pixels(shot, area)
        return (shot, found) if len(found) > 40 else None
    return wait_for(what, framed, seconds)


def key_until_file_changes(game, name, before, seconds=ANSWER):
    """Taps a key (xdotool key: press and release at once); the poem's file as it stands once
    it differs from `before`, or None when it did not change within `seconds`."""
    tap_key(name)
    try:
        return wait_for("the poem's file to change after %s" % name,
                        lambda: (poem_text(game) != before and poem_text(game)) or None, seconds,
                        keep_shot=False)
    except Failure:
        return None


def test_keys_only(exe, prefix):
    """Keys alone play the game: after the click that gives the window the keyboard (no mouse
    move after it), Tab shows a yellow frame around a word and moves it through the words,
    Enter and Space add the framed word: the introduction's three title words and the full
    stop, then words of the whole field found with the arrow keys, until the poem has at least
    seven words. The poem's file and the screen agree on every word."""
    game = Game(exe, prefix)
    try:
        game.wait_playing()
        activate()
        tap_key("Tab")
        wait_highlight("the highlight after the first Tab")
        text = poem_text(game)
        check(text is None, "a key that only shows the highlight wrote %r" % text)
        stall = Stall("writing the introduction with Tab and Enter")
        while b".\r\n" not in (text or b""):
            stall.check(" (file: %r)" % text)
            got = key_until_file_changes(game, "Return", text)
            if got is None:
                continue  # the key may have come before a slow frame: try again
            new = poem_tokens(got)[len(poem_tokens(text)):]
            check(len(new) == 1 and new[0] in TITLE_WORDS + (".",),
                  "Enter added %r to %r during the introduction" % (new, text))
            text = got
            stall.progressed()
            print("Enter wrote %r: %r" % (new[0], text))
            tap_key("Tab")
            time.sleep(0.3)
        check(all(w in poem_tokens(text) for w in TITLE_WORDS),
              "the introduction ended before all three title words: %r" % text)
        # The whole field: an arrow, then Space or Enter, until seven words.
        keys = ["Right", "Down", "Left", "Up", "Tab"]
        turn = 0
        stall = Stall("adding words of the field with the arrows")
        while len(poem_tokens(text)) < 7:
            stall.check(" (file: %r)" % text)
            tap_key(keys[turn % len(keys)])
            time.sleep(0.3)
            got = key_until_file_changes(game, "space" if turn % 2 else "Return", text)
            turn += 1
            if got is None:
                continue
            new = poem_tokens(got)[len(poem_tokens(text)):]
            check(len(new) == 1, "one key added %r to %r" % (new, text))
            text = got
            stall.progressed()
            print("wrote %r: %r" % (new[0], text))
        # The screen shows the poem the file holds, word for word, on as many lines.
        tokens = poem_tokens(text)
        count = len(tokens)
        # A token of punctuation alone ("," or ".") is a few pixels: the blob finder may pass it
        # over or join it to the word before, so it may count or not.
        small = len([t for t in tokens if not any(c.isalnum() for c in t)])
        lines = len(text.rstrip(b" ").split(b"\r\n"))
        area = (0, 0, 700, 40 + 30 * lines)
        wait_for("%d words of the poem on screen (%d of them punctuation)" % (count, small),
                 lambda: count - small <= len(blobs(screenshot(), *area)) <= count or None, HANG)
        print("file %r; %d words on screen" % (text, count))
        return 0
    finally:
        game.kill()


class Ears:
    """quen_msaa_client.exe in its own process on the game's prefix: what a screen reader
    hears, line by line (see tests/e2e/msaa_client.cpp)."""

    def __init__(self, game):
        self.helper = os.environ.get("QUEN_MSAA_CLIENT")
        check(self.helper and os.path.isfile(self.helper), "QUEN_MSAA_CLIENT does not name the client program")
        self.game = game
        self.path = os.path.join(game.workdir, "heard.txt")
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen(["wine", self.helper], env=wine_env(game.prefix),
                                     stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.seen = 0

    def lines(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()

    def wait(self, what, pattern, seconds=HANG):
        """The first line from the last one looked at on that matches `pattern`: its match."""
        regex = re.compile(pattern)
        def heard():
            lines = self.lines()
            for i in range(self.seen, len(lines)):
                m = regex.match(lines[i])
                if m:
                    self.seen = i + 1
                    return m
            return None
        try:
            return wait_for(what, heard, seconds, keep_shot=False)
        except Failure:
            raise Failure("%s: the client heard %s" % (what, self.lines()[-12:]))

    def since(self, start, pattern):
        regex = re.compile(pattern)
        return [m for m in (regex.match(l) for l in self.lines()[start:]) if m]

    def command(self, what):
        done = run(["wine", self.helper, what], env=wine_env(self.game.prefix))
        check(done.returncode == 0, "quen_msaa_client %s failed" % what)

    def end(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except OSError:
            pass
        self.proc.wait()
        self.out.close()


FOCUS = r"^event focus child=(\d+) name=(.*) value=.* box=(-?\d+),(-?\d+),(\d+),(\d+)$"


def test_keys_heard(exe, prefix):
    """A screen reader's view through MSAA, from another process: the client object is named
    Quenmira until a word is highlighted; every move of the highlight raises a focus event whose
    child is named with the highlighted word (and the client object takes its name); Enter
    raises a value change whose value is the poem as its file holds it; F2 raises an alert
    carrying the whole poem. All of it still works after Escape, a minimise and a restore, a lost
    device (the device-loss build of the game, F11) and a change of display scale
    (WM_DPICHANGED to 144 DPI), and the game ends cleanly (exit code 0) while the client still
    holds its object, which then answers with an error instead of hanging or crashing."""
    lossy = os.path.join(os.path.dirname(os.path.abspath(exe)), "quenmira_device_loss.exe")
    check(os.path.isfile(lossy), "no %s" % lossy)
    game = Game(lossy, prefix)
    ears = None
    try:
        game.wait_playing()
        activate()
        ears = Ears(game)
        ears.wait("the client listening", r"^listening hook=1$")
        ears.wait("the client object named Quenmira with the three title words",
                  r"^root name=Quenmira value= children=3$")

        def move(name, must=False):
            """Taps a key that moves the highlight; the name heard, or None when it did not move."""
            start = len(ears.lines())
            tap_key(name)
            try:
                m = ears.wait("a focus event after %s" % name, FOCUS, ANSWER if not must else HANG)
            except Failure:
                check(not must, "no focus event after %s" % name)
                return None
            word = m.group(2)
            ears.wait("the client object named %r" % word, r"^root name=%s value=" % re.escape(word))
            focus = ears.since(start, FOCUS)
            check(len(focus) == 1, "%s raised %d focus events: %s" % (name, len(focus), [f.group(0) for f in focus]))
            print("%s: heard %r (child %s)" % (name, word, m.group(1)))
            move.box = tuple(int(v) for v in m.group(3, 4, 5, 6))
            return word

        def box_is_framed(what):
            """The box heard for the highlighted word is where the yellow frame is drawn (the
            word drifts a few pixels a second: a small tolerance)."""
            x, y, w, h = move.box
            shot, found = wait_highlight("the highlight %s" % what)
            xs = [p[0] for p in found]
            ys = [p[1] for p in found]
            seen = (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
            # Another word drawn over a side of the frame hides that side's yellow: the frame
            # seen lies inside the box heard and covers most of it.
            sx, sy, sw, sh = seen
            inside = sx >= x - 8 and sy >= y - 8 and sx + sw <= x + w + 8 and sy + sh <= y + h + 8
            check(inside and sw * 2 >= w and sh * 2 >= h,
                  "the box heard %s is %s, the frame on screen %s" % (what, (x, y, w, h), seen))
            print("box heard %s: %s; frame on screen %s" % (what, (x, y, w, h), seen))

        def enter(expect_word):
            before = poem_text(game) or b""
            tap_key("Return")
            m = ears.wait("the poem's value after Enter on %r" % expect_word, r"^event value child=0 name=.* value=(.*) box=.*$")
            text = wait_for("the poem's file after Enter", lambda: (poem_text(game) != before and poem_text(game)) or None,
                            HANG, keep_shot=False)
            value = m.group(1)
            check(value == text.decode("utf-8").replace("\r\n", "\\n"),
                  "the value heard %r is not the poem's file %r" % (value, text))
            check(poem_tokens(text)[-1] == expect_word, "Enter on %r wrote %r" % (expect_word, text))
            print("Enter: heard the poem %r" % value)
            return text

        word = move("Tab", must=True)
        check(word in TITLE_WORDS, "the first word heard is %r" % word)
        box_is_framed("at start")
        moved = 0
        for name in ("Right", "Left", "Down", "Up", "Down", "Right"):
            heard = move(name)
            if heard:
                word = heard
                moved += 1
        check(moved >= 1, "no arrow key moved the highlight among the three title words")
        # The introduction, choosing each word by what is heard.
        written = []
        stall = Stall("the introduction by ear")
        while len(written) < 4:
            stall.check(" (written %s)" % written)
            want = [w for w in TITLE_WORDS if w not in written] or ["."]
            if word in want:
                enter(word)
                written.append(word)
                stall.progressed()
            word = move("Tab") or word
        wait_for("32 words heard once the introduction is over",
                 lambda: ears.since(0, r"^root name=.* children=32$") or None, HANG, keep_shot=False)
        word = move("Tab", must=True)
        text = enter(word)
        # F2: the whole poem as an alert.
        tap_key("F2")
        m = ears.wait("the whole poem on F2", r"^event alert child=33 name=(.*) value=.* box=.*$")
        check(m.group(1) == text.decode("utf-8").replace("\r\n", "\\n"),
              "F2 read %r, the poem is %r" % (m.group(1), text))
        print("F2: heard %r" % m.group(1))
        # Escape: the framed window; still heard.
        park_pointer()
        key("Escape")
        game.wait_client_size((1280, 720), "the framed window after Escape")
        move("Tab", must=True)
        # Minimised and restored: still heard.
        ears.command("minimise")
        time.sleep(2)
        check(game.proc.poll() is None and ears.proc.poll() is None, "the game or the client ended while minimised")
        ears.command("restore")
        game.wait_client_size((1280, 720), "the framed window restored")
        activate()
        word = move("Tab", must=True)
        text = enter(word)
        # A lost device, made again: still heard.
        log_path = os.path.join(game.workdir, "log.txt")
        tap_key("F11")
        wait_for("the loss in log.txt", lambda: os.path.exists(log_path) or None, HANG, interval=0.05)
        word = move("Tab", must=True)
        text = enter(word)
        # Another display scale: still heard, and the highlighted word's box on the screen is
        # where its frame is drawn.
        send_dpi_changed(game, 144)
        time.sleep(1)
        word = move("Tab", must=True)
        box_is_framed("at 144 DPI")
        text = enter(word)
        # The game ends while the client holds its object.
        key("alt+F4")
        code = game.wait_exit(HANG)
        check(code == 0, "the game ended with exit code %s while a client held its object" % code)
        m = ears.wait("the client's object answering after the game ended", r"^gone hr=(0x[0-9a-f]+)$")
        check(m.group(1) != "0x00000000", "the object answered S_OK after the game ended")
        try:
            client_code = ears.proc.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            raise Failure("the client did not end after the game ended")
        check(client_code == 0, "the client ended with %s" % client_code)
        print("after the end the held object answered %s" % m.group(1))
        return 0
    finally:
        if ears:
            ears.end()
        game.kill()


def test_highlight_scales(exe, prefix):
    """The keyboard's highlight at 96 and 144 DPI: a yellow frame around the word, 3 pixels wide
    at 96 DPI and 4.5 (4 or 5) at 144, with the word's white text inside it. The screenshots
    are kept for a person to look at."""
    for dpi in (96, 144):
        scale = dpi / 96.0
        game = Game(exe, prefix, log_pixels=dpi)
        try:
            game.wait_window()
            park_pointer()
            game.wait_fullscreen("fullscreen at %d DPI" % dpi)
            game.wait_drawing()
            activate()
            tap_key("Tab")
            shot, found = wait_highlight("the highlight at %d DPI" % dpi)
            xs = [p[0] for p in found]
            ys = [p[1] for p in found]
            x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
            # The frame's width: yellow pixels along a row through its middle, from its left edge.
            mid = (y0 + y1) // 2
            row = set(p[0] for p in found if p[1] == mid)
            width = 0
            while x0 + width in row:
                width += 1
            check(abs(width - 3 * scale) <= 1.0,
                  "the highlight's frame is %d pixels wide at %d DPI, expected %.1f" % (width, dpi, 3 * scale))
            inside = [b for b in blobs(shot, x0 + width + 1, y0 + width + 1, x1 - width, y1 - width) if b["peak"] > 200]
            check(inside, "no bright word inside the highlight at %d DPI" % dpi)
            path = os.path.join(tempfile.gettempdir(), "quen_e2e_highlight_%d.png" % dpi)
            save_png(shot, path)
            print("%d DPI: frame %d x %d at (%d, %d), %d pixels wide; screenshot %s"
                  % (dpi, x1 - x0 + 1, y1 - y0 + 1, x0, y0, width, path))
        finally:
            game.kill()
    return 0


TESTS = {
    "start_and_click": test_start_and_click,
    "save_places": test_save_places,
    "device_loss": test_device_loss,
    "escape": test_escape,
    "close": test_close,
    "font_missing": test_font_missing,
    "fonts_missing": test_fonts_missing,
    "font_not_a_font": test_font_not_a_font,
    "font_dialog": test_font_dialog,
    "taps_write_words": test_taps_write_words,
    "escape_tap": test_escape_tap,
    "kill_keeps_poem": test_kill_keeps_poem,
    "save_fails_warns_once": test_save_fails_warns_once,
    "copy_poem": test_copy_poem,
    "picture": test_picture,
    "forty_words": test_forty_words,
    "display_scales": test_display_scales,
    "dpi_changed": test_dpi_changed,
    "hitch": test_hitch,
    "double_click": test_double_click,
    "framed_on_screen": test_framed_on_screen,
    "stale_buttons": test_stale_buttons,
    "focus_click": test_focus_click,
    "picture_once": test_picture_once,
    "read_only_documents": test_read_only_documents,
    "notice_scripts": test_notice_scripts,
    "keys_only": test_keys_only,
    "keys_heard": test_keys_heard,
    "highlight_scales": test_highlight_scales,
}

# Tests that need longer than DEADLINE (ctest's TIMEOUT for them is longer still).
DEADLINES = {"display_scales": 1800}


# A test that has not finished by then fails, cleaning up on the way out; ctest's own timeout
# is longer, so nothing is left running when it strikes. Like every bound here it is for a
# hang: an idle machine runs each test in a minute or two.
DEADLINE = 900


def on_deadline(signum, frame):
    raise Failure("no result within %d s" % DEADLINES.get(sys.argv[1], DEADLINE))


def on_terminate(signum, frame):
    raise Failure("terminated")


def main():
    global SCREEN_W, SCREEN_H
    if len(sys.argv) != 4 or sys.argv[1] not in TESTS:
        print(__doc__)
        return 2
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run under xvfb-run)")
        return 77
    exe, prefix = sys.argv[2], sys.argv[3]
    if not os.path.isfile(os.path.join(prefix, "system.reg")):
        print("FAILED: no Wine prefix at %s (scripts/wine-prefix.sh makes it)" % prefix)
        return 1
    signal.signal(signal.SIGALRM, on_deadline)
    signal.signal(signal.SIGTERM, on_terminate)
    signal.alarm(DEADLINES.get(sys.argv[1], DEADLINE))
    try:
        root = xwininfo("-root")
        SCREEN_W = int(root.get("Width", SCREEN_W))
        SCREEN_H = int(root.get("Height", SCREEN_H))
        return TESTS[sys.argv[1]](exe, prefix)
    except Failure as e:
        print("FAILED: %s" % e)
        return 1


if __name__ == "__main__":
    sys.exit(main())
