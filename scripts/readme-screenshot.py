#!/usr/bin/env python3
"""Makes docs/screenshot.png for the README with the game itself: runs the built quenmira.exe
under Wine on an X display, clicks the title words and the full stop, then writes two more
lines from the open field (a few words and a punctuation mark each), points at a word so it
turns magenta, and saves the screen.

Usage (from the repository, after scripts/build.sh windows and scripts/wine-prefix.sh):
    xvfb-run -a -s "-screen 0 1920x1080x24" scripts/readme-screenshot.py [OUTPUT.png]
"""
import os
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import quen_e2e as e2e  # noqa: E402

LINES = 2            # lines written after the introduction's "quen mi ra."
WORDS_PER_LINE = 4


def field_words(area, punctuation):
    """Bright words of the field, or only its punctuation marks (the narrowest blobs)."""
    found = [b for b in e2e.blobs(e2e.screenshot(), *area) if b["peak"] > 230]
    if punctuation:
        return [b for b in found if b["x1"] - b["x0"] <= 8 and b["y1"] - b["y0"] <= 20]
    return [b for b in found if b["x1"] - b["x0"] > 20]


def add_to_poem(game, area, punctuation):
    """Clicks one word (or mark) of the field and waits until the poem's file has grown."""
    deadline = time.time() + 60
    while time.time() < deadline:
        before = e2e.poem_text(game) or b""
        candidates = field_words(area, punctuation)
        if not candidates:
            time.sleep(0.3)
            continue
        b = candidates[len(before) % len(candidates)]
        e2e.click(b["cx"], b["cy"])
        e2e.park_pointer()
        try:
            e2e.wait_for("the poem growing", lambda: len(e2e.poem_text(game) or b"") > len(before)
                         or None, 3, keep_shot=False)
            return
        except e2e.Failure:
            continue  # it faded or moved before the click landed
    raise e2e.Failure("could not add to the poem within a minute")


def is_magenta(blob):
    r, g, b = blob["colour"]
    return r > 120 and g < 30 and b > 120


def point_at_word(area):
    """Moves the pointer onto the brightest word of the field; the screenshot that shows a
    magenta word there, or None."""
    words = field_words(area, punctuation=False)
    if not words:
        return None
    target = max(words, key=lambda b: b["peak"])
    e2e.run(["xdotool", "mousemove", str(target["cx"]), str(target["cy"])])
    deadline = time.time() + 2
    while time.time() < deadline:
        time.sleep(0.3)
        shot = e2e.screenshot()
        near = e2e.blobs(shot, target["x0"] - 30, target["y0"] - 30, target["x1"] + 30,
                         target["y1"] + 30)
        if any(is_magenta(b) and b["peak"] > 230 for b in near):
            return shot
    e2e.park_pointer()
    return None


def main(output):
    exe = os.path.join(root, "build", "windows", "app", "quenmira.exe")
    prefix = os.path.join(root, "build", "windows", "wineprefix")
    game = e2e.Game(exe, prefix)
    try:
        game.wait_window()
        e2e.park_pointer()
        game.wait_drawing()
        e2e.click_introduction(game)
        area = e2e.word_area(e2e.SCREEN_W, e2e.SCREEN_H)
        for _ in range(LINES):
            for _ in range(WORDS_PER_LINE):
                add_to_poem(game, area, punctuation=False)
            add_to_poem(game, area, punctuation=True)
        print("poem: %r" % e2e.poem_text(game))
        # Let the field settle into full words, then point at one until it shows magenta: a
        # word may fade out or drift away from the pointer first, so try the next one.
        time.sleep(2)
        shot = e2e.wait_for("a word under the pointer turning magenta",
                            lambda: point_at_word(area), 60)
        e2e.save_png(shot, output)
        print("saved %s" % output)
        return 0
    finally:
        game.kill()


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "docs", "screenshot.png")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    try:
        sys.exit(main(out))
    except e2e.Failure as failure:
        print("readme-screenshot: %s" % failure, file=sys.stderr)
        sys.exit(1)
