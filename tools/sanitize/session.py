#!/usr/bin/env python3
"""A long scripted session of the real program, for the sanitizer build (README.md here).

    tools/sanitize/session.py [--bin build/asan/bin/quipstow] [--rounds 40] [--out DIR]

Starts the program under a display of its own (tests/e2e/with-x.sh) with a fresh data folder, a
small image library, eighty clipboard records and the samples, and drives it with real pointer
and key events (xdotool) and the inspector: window resizes down to 360x700 and back, tab
switches, the image viewer and the phrase editor opened and closed, the Settings tab with its
"More settings" page and the icon order page, the clipboard and phrase lists scrolled and
searched (their rows leave and are reused), language switches (through the language sheet and
the inspector), and the global hot key hiding and showing the window. At the end it prints how
often each step ran. Ends with exit status 1 when the program died, printed a sanitizer report or
a QML warning, or stopped answering; the program's output is kept in DIR.
"""

import argparse
import json
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

IMAGE_LIBRARY = {
    "groups": [{"id": "ig1", "name": "Photos"}],
    "items": [{"id": "i%d" % k, "groupId": "ig1", "name": "Picture %d.png" % k, "file": "lib%d.png" % k,
               "size": 1000, "addedAt": 1700000000000} for k in range(1, 4)],
    "syncBoundarySet": True, "localOnlyIds": [],
}
# Enough clipboard records that the list scrolls and hands its rows on to the ones that come.
CLIPBOARD = {
    "records": [{"id": "%d-0" % k, "text": "Copied text number %d\n" % k + "line two " * (k % 4),
                 "fragments": []} for k in range(1, 81)],
    "order": [3, 2, 1, 0],
}
SIZES = [(420, 760), (360, 700), (800, 760), (360, 700), (600, 500), (1000, 740), (420, 760)]
LANGUAGES = ["en", "de", "ja", "ar", "zh", "ru", "en"]


def png(width, height, rgb):
    """A plain PNG of one colour (no imaging library needed)."""
    row = b"\x00" + bytes(rgb) * width
    raw = zlib.compress(row * height)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


class Session:
    def __init__(self, binary, out):
        self.out = out
        self.home = tempfile.mkdtemp(prefix="session-", dir=out)
        for d in ("data", "cache", "config", "tmp"):
            os.makedirs(os.path.join(self.home, d), mode=0o700)
        self.app_data = os.path.join(self.home, "data", "Quipstow")
        os.makedirs(os.path.join(self.app_data, "image_library"), mode=0o700)
        with open(os.path.join(self.app_data, "sync_state.json"), "w") as f:
            f.write('{"guest":true}')
        with open(os.path.join(self.app_data, "image_library.json"), "w") as f:
            json.dump(IMAGE_LIBRARY, f)
        with open(os.path.join(self.app_data, "desktop_clipboard.json"), "w") as f:
            json.dump(CLIPBOARD, f)
        for k in range(1, 4):
            with open(os.path.join(self.app_data, "image_library", "lib%d.png" % k), "wb") as f:
                f.write(png(1600, 1200, (40 * k, 90, 200 - 40 * k)))
        self.socket_path = os.path.join(self.home, "inspector.sock")
        env = dict(os.environ,
                   XDG_DATA_HOME=os.path.join(self.home, "data"), XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"), TMPDIR=os.path.join(self.home, "tmp"),
                   QUIPSTOW_INSPECTOR=self.socket_path)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0:halt_on_error=1")
        env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
        self.stdout = open(os.path.join(out, "stdout.txt"), "wb")
        self.stderr = open(os.path.join(out, "stderr.txt"), "wb")
        # with-x.sh runs this script's driver below inside the display: the program is started by
        # the inner half (see main), so here only the paths are prepared.
        self.env = env
        self.binary = binary
        self.proc = None
        self.conn = None
        self.counts = {}

    def count(self, what, n=1):
        self.counts[what] = self.counts.get(what, 0) + n

    # ---- the program and its inspector ----

    def start(self):
        self.proc = subprocess.Popen([self.binary], env=self.env, stdout=self.stdout, stderr=self.stderr)
        deadline = time.time() + 120
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended at start (status %s)" % self.proc.returncode)
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(self.socket_path)
                self.conn = s.makefile("rwb")
                return
            except OSError:
                time.sleep(0.2)
        raise RuntimeError("the inspector did not answer")

    def send(self, **cmd):
        if self.proc.poll() is not None:
            raise RuntimeError("the program ended (status %s)" % self.proc.returncode)
        self.conn.write(json.dumps(cmd).encode() + b"\n")
        self.conn.flush()
        line = self.conn.readline()
        if not line:
            raise RuntimeError("the program closed the inspector (status %s)" % self.proc.poll())
        return json.loads(line)

    def wait(self, cond, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if cond():
                return True
            time.sleep(0.1)
        return False

    def visible(self, name):
        r = self.send(cmd="get", name=name, prop="visible")
        return bool(r.get("ok") and r.get("value"))

    def wait_visible(self, name, timeout=30):
        if not self.wait(lambda: self.visible(name), timeout):
            raise RuntimeError("%s did not show" % name)

    def settled(self):
        self.wait(lambda: self.send(cmd="get", name="appNavigator", prop="busy").get("value") is False, 10)

    @staticmethod
    def xdotool(*args):
        return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout

    def click(self, name):
        """A real pointer click at the centre of a shown item, once it has stopped moving."""
        self.wait_visible(name)
        before = None
        for _ in range(40):
            r = self.send(cmd="rect", name=name)
            if r == before:
                break
            before = r
            time.sleep(0.1)
        x, y = int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2)
        # A click beside the window would land on the desktop and take the focus from it.
        w = self.send(cmd="window")
        if not (w["x"] <= x < w["x"] + w["width"] and w["y"] <= y < w["y"] + w["height"]):
            raise RuntimeError("%s lies outside the window: %s, window %s" % (name, r, w))
        self.xdotool("mousemove", str(x), str(y), "click", "1")
        time.sleep(0.15)

    def window_id(self):
        ids = self.xdotool("search", "--onlyvisible", "--pid", str(self.proc.pid)).split()
        return ids[-1] if ids else None

    # ---- the steps ----

    def resize(self, width, height):
        wid = self.window_id()
        if wid:
            self.xdotool("windowsize", wid, str(width), str(height))
        # The window manager's frame takes a few pixels of the size asked for.
        self.wait(lambda: abs(self.send(cmd="window").get("width", 0) - width) <= 8, 5)
        self.count("resizes")
        if (width, height) == (360, 700):
            self.count("resizes to 360x700")

    def tabs(self):
        for tab in random.sample(range(5), 5):
            self.click("nav-%d" % tab)
            self.wait_visible("tab-%d" % tab)
            self.count("tab switches")

    def viewer(self):
        self.click("nav-1")
        self.click("library-name-i%d" % random.randint(1, 3))
        self.wait_visible("image-viewer-picture")
        self.settled()
        for _ in range(3):
            self.click("image-viewer-zoom-in")
        self.click("image-viewer-zoom-out")
        self.click("image-viewer-back")
        self.wait(lambda: not self.visible("image-viewer"), 10)
        self.settled()
        self.count("viewer cycles")

    def editor(self):
        self.click("nav-0")
        self.click("new-phrase")
        self.wait_visible("phrase-edit")
        self.settled()
        self.click("edit-group")
        time.sleep(0.3)
        self.xdotool("key", "Escape")
        self.click("edit-text")
        self.send(cmd="type", text="draft %d" % random.randint(0, 999))
        self.click("edit-back")
        self.wait(lambda: not self.visible("phrase-edit"), 10)
        self.settled()
        self.count("editor cycles")

    def back_home(self):
        """Escape until no page or dialog is left above the tabs."""
        for _ in range(6):
            if self.send(cmd="route").get("depth", 0) == 0:
                return
            self.send(cmd="key", key="Escape")
            self.settled()
            time.sleep(0.2)
        raise RuntimeError("pages stay open: %s" % self.send(cmd="route"))

    def wheel(self, name, clicks, down=True):
        """Turns the real mouse wheel over an item."""
        r = self.send(cmd="rect", name=name)
        if not r.get("ok"):
            return
        x, y = int(r["x"] + r["width"] / 2), int(r["y"] + r["height"] / 2)
        self.xdotool("mousemove", str(x), str(y), "click", "--repeat", str(clicks), "--delay", "15",
                     "5" if down else "4")

    def settings_row(self, name):
        """A row of the Settings tab, scrolled into sight first: in a low window it lies below."""
        self.click("nav-4")
        self.wait_visible("tab-4")
        self.wheel("tab-4", 10)
        time.sleep(0.3)
        self.click(name)

    def settings(self):
        self.settings_row("more-settings-entry")
        self.wait_visible("more-settings-page")
        self.settled()
        self.wheel("more-settings-page", 10)
        self.wheel("more-settings-page", 10, down=False)
        self.click("icon-order-row")
        self.wait_visible("keyboard-tab-order-page")
        self.settled()
        self.click("settings-back")
        self.wait(lambda: not self.visible("keyboard-tab-order-page"), 10)
        self.settled()
        self.back_home()
        self.count("settings pages")

    def lists(self):
        """The phrase and clipboard lists scrolled, filtered and switched, so rows go and come back."""
        self.click("nav-3")
        self.wait_visible("clipboard-list")
        for _ in range(2):
            self.wheel("clipboard-list", 30)
            self.wheel("clipboard-list", 30, down=False)
        self.click("nav-0")
        self.wait_visible("search-field")
        self.wheel("phrase-list", 15)
        self.click("search-field")
        self.send(cmd="type", text=random.choice(["a", "e", "zz", "Ord"]))
        time.sleep(0.3)
        self.send(cmd="key", key="Ctrl+A")
        self.send(cmd="key", key="Backspace")
        time.sleep(0.3)
        self.wheel("phrase-list", 15, down=False)
        self.count("list cycles")

    def language(self, code):
        r = self.send(cmd="setLanguage", code=code)
        if not r.get("ok"):
            raise RuntimeError("language %s: %s" % (code, r))
        self.wait_visible("desktopNavigation")
        self.count("language switches")

    def language_sheet(self, code):
        """Another language chosen as a user does: Settings, Language, the row of that language."""
        self.settings_row("language-row")
        self.wait_visible("language-sheet")
        self.settled()
        name = "language-option-" + code
        r = self.send(cmd="click", name=name)
        if not r.get("ok"):
            raise RuntimeError("language %s: %s" % (code, r))
        self.wait(lambda: self.send(cmd="route").get("depth", 0) == 0, 10)
        self.wait_visible("desktopNavigation")
        self.count("language switches")
        self.count("language sheet uses")

    def hotkey(self):
        label = self.send(cmd="hotkey")
        if not label.get("registered"):
            return
        # "Ctrl+Alt+P" -> "ctrl+alt+p", as xdotool names keys.
        keys = label["label"].lower()
        for _ in range(2):
            self.xdotool("key", keys)
            time.sleep(0.6)
        # The key shows a window that is not the active one before it hides it, so two presses
        # can leave it minimized (still "visible" to Qt).
        def shown():
            w = self.send(cmd="window")
            return w.get("visible") and not w.get("minimized")
        if not shown():
            self.xdotool("key", keys)
            if not self.wait(shown, 10):
                raise RuntimeError("the hot key did not bring the window back")
        self.send(cmd="activate")
        self.count("hot-key cycles")

    def run(self, rounds):
        self.start()
        self.wait_visible("desktopNavigation", 120)
        steps = [self.tabs, self.viewer, self.editor, self.hotkey, self.settings, self.lists]
        for n in range(rounds):
            w, h = SIZES[n % len(SIZES)]
            self.resize(w, h)
            for step in random.sample(steps, len(steps)):
                step()
            if n % 5 == 4:
                code = LANGUAGES[(n // 5) % len(LANGUAGES)]
                # Every other switch goes through the language sheet.
                (self.language_sheet if (n // 5) % 2 else self.language)(code)
            print("round %d/%d done at %dx%d" % (n + 1, rounds, w, h), flush=True)
        self.resize(420, 760)
        self.send(cmd="ping")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(60)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stdout.close()
        self.stderr.close()


def findings(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    marks = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", ".qml:")
    return [line for line in text.splitlines() if any(m in line for m in marks)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "asan", "bin", "quipstow"))
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--seed", type=int, default=27)
    parser.add_argument("--out", default=None, help="folder for the program's output (default: a new one)")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if not args.inside:
        # Again under a display of our own.
        out = args.out or tempfile.mkdtemp(prefix="quipstow-session-")
        os.makedirs(out, exist_ok=True)
        cmd = [os.path.join(ROOT, "tests", "e2e", "with-x.sh"), sys.executable, os.path.abspath(__file__),
               "--inside", "--bin", os.path.abspath(args.bin), "--rounds", str(args.rounds),
               "--seed", str(args.seed), "--out", out]
        status = subprocess.call(cmd)
        print("output kept in %s" % out)
        return status
    random.seed(args.seed)
    session = Session(args.bin, args.out)
    failure = None
    started = time.time()
    try:
        session.run(args.rounds)
    except Exception as e:  # the report below says what happened
        failure = str(e)
    finally:
        session.stop()
    found = findings(os.path.join(args.out, "stderr.txt"))
    print("%.0f s, %d rounds" % (time.time() - started, args.rounds))
    for what, n in sorted(session.counts.items()):
        print("  %-22s %d" % (what, n))
    for line in found[:40]:
        print("  " + line)
    if failure:
        print("session stopped: %s" % failure)
    return 1 if failure or found else 0


if __name__ == "__main__":
    sys.exit(main())
