"""A private desktop session for tests of the real program: a session bus of its own, the
accessibility bus on it, and the program started against a private profile, read back through
AT-SPI as a screen reader reads it. Keys are typed through the X server's test extension.

Run on an X server of its own (tests/gui/run_on_desktop). A machine that cannot start one of
the parts skips with a message that says which. XDisplay, the X server's part alone, also drives
the Windows program under Wine (tests/windows).
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

SKIP = 77  # CTest's skip code, see SKIP_RETURN_CODE

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def skip_whole_run(reason):
    print("SKIPPED: " + reason, flush=True)
    sys.exit(SKIP)


def wait_for(predicate, timeout=20.0, step=0.05):
    """Polls `predicate` until it returns something true, or None after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # the bus may not answer yet, or an object may be gone
            value = None
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


class XDisplay:
    """The X server of the test: keys typed through its test extension, the window manager and
    the windows it manages, and pictures of the screen. Processes started through it end with
    it."""

    def __init__(self):
        self.processes = []
        if not os.environ.get("DISPLAY"):
            skip_whole_run("no X server (run through tests/gui/run_on_desktop)")
        try:
            from Xlib import X, XK, display
            from Xlib.ext import xtest
        except ImportError:
            skip_whole_run("python Xlib is missing: install python3-xlib")
        self.X, self.XK, self.xtest = X, XK, xtest
        self.display = display.Display()

    def start(self, command, env=None):
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.processes.clear()

    # --- keys -------------------------------------------------------------------------------

    def key(self, name, *modifiers):
        """Presses and releases the key `name` (an X key name: "Down", "F6", "Tab", "a"),
        holding `modifiers` ("Shift_L", "Control_L", "Alt_L")."""
        codes = [self.display.keysym_to_keycode(self.XK.string_to_keysym(key))
                 for key in (*modifiers, name)]
        for code in codes:
            self.xtest.fake_input(self.display, self.X_KeyPress, code)
        for code in reversed(codes):
            self.xtest.fake_input(self.display, self.X_KeyRelease, code)
        self.display.sync()
        time.sleep(0.15)  # the program handles it in its own time; callers wait for the result

    def type_text(self, text):
        for character in text:
            name = {" ": "space", ".": "period", "-": "minus", "_": "underscore"}.get(
                character, character)
            if character.isupper():
                self.key(name, "Shift_L")
            else:
                self.key(name)

    X_KeyPress = 2
    X_KeyRelease = 3
    X_ButtonPress = 4
    X_ButtonRelease = 5
    X_MotionNotify = 6

    def click(self, x, y):
        """A left click at (x, y) on the screen."""
        self.xtest.fake_input(self.display, self.X_MotionNotify, x=x, y=y)
        self.display.sync()
        time.sleep(0.1)
        self.xtest.fake_input(self.display, self.X_ButtonPress, 1)
        self.xtest.fake_input(self.display, self.X_ButtonRelease, 1)
        self.display.sync()
        time.sleep(0.15)

    # --- the window manager -----------------------------------------------------------------

    def start_window_manager(self):
        """Starts Openbox and waits until it manages the screen."""
        if not shutil.which("openbox"):
            self.close()
            skip_whole_run("openbox is missing: install openbox")
        self.start(["openbox", "--sm-disable"])
        if not wait_for(lambda: self.root_property("_NET_SUPPORTING_WM_CHECK")):
            self.close()
            skip_whole_run("openbox did not take the screen")

    def atom(self, name):
        return self.display.intern_atom(name)

    def root_property(self, name):
        return self.window_property(self.display.screen().root, name)

    def window_property(self, window, name):
        value = window.get_full_property(self.atom(name), 0)
        return list(value.value) if value else None

    def window_name(self, window):
        value = window.get_full_property(self.atom("_NET_WM_NAME"), self.atom("UTF8_STRING"))
        if value:
            raw = value.value
            return raw.decode("utf-8") if isinstance(raw, bytes) else str(raw)
        return window.get_wm_name() or ""

    def stacking(self):
        """The names of the managed windows, bottom first."""
        ids = self.root_property("_NET_CLIENT_LIST_STACKING") or []
        return [self.window_name(self.display.create_resource_object("window", i))
                for i in ids]

    def managed_window(self, name):
        for i in self.root_property("_NET_CLIENT_LIST_STACKING") or []:
            window = self.display.create_resource_object("window", i)
            if self.window_name(window) == name:
                return window
        return None

    def topmost_window_named(self, name):
        for i in reversed(self.root_property("_NET_CLIENT_LIST_STACKING") or []):
            window = self.display.create_resource_object("window", i)
            if self.window_name(window) == name:
                return window
        return None

    def active_window_name(self):
        active = self.root_property("_NET_ACTIVE_WINDOW")
        if not active or not active[0]:
            return None
        return self.window_name(self.display.create_resource_object("window", active[0]))

    def allowed_actions(self, window):
        return {self.display.get_atom_name(a)
                for a in self.window_property(window, "_NET_WM_ALLOWED_ACTIONS") or []}

    def screen_rect(self, window):
        """(x, y, width, height) of `window`'s contents on the screen."""
        geometry = window.get_geometry()
        at = window.translate_coords(self.display.screen().root, 0, 0)
        return (-at.x, -at.y, geometry.width, geometry.height)

    def save_screenshot(self, path, rect=None):
        """Writes what the screen shows in `rect` (x, y, width, height; the whole screen by
        default) to `path` as a PNG."""
        root = self.display.screen().root
        if rect is None:
            geometry = root.get_geometry()
            rect = (0, 0, geometry.width, geometry.height)
        x, y, width, height = rect
        pixels = root.get_image(x, y, width, height, self.X.ZPixmap, 0xFFFFFFFF).data
        # 32 bits a pixel, blue first: each row as RGB behind its filter byte.
        rows = b"".join(
            b"\0" + bytes(channel for i in range(row * width * 4, (row + 1) * width * 4, 4)
                          for channel in (pixels[i + 2], pixels[i + 1], pixels[i]))
            for row in range(height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        with open(path, "wb") as png:
            png.write(b"\x89PNG\r\n\x1a\n")
            png.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
            png.write(chunk(b"IDAT", zlib.compress(rows, 6)))
            png.write(chunk(b"IEND", b""))


class Session(XDisplay):
    """The session bus and the accessibility bus, started once for a test program."""

    def __init__(self):
        super().__init__()
        self.bus_pid = 0
        for program in ("dbus-launch", BUS_LAUNCHER):
            if not shutil.which(program):
                skip_whole_run(program + " is missing: install dbus-x11 and at-spi2-core")
        # Never the bridge switched off: it is what is under test.
        os.environ.pop("NO_AT_BRIDGE", None)
        os.environ["GDK_BACKEND"] = "x11"
        launched = subprocess.run(["dbus-launch", "--sh-syntax"], capture_output=True,
                                  text=True, check=False)
        if launched.returncode != 0:
            skip_whole_run("dbus-launch cannot start a session bus: " + launched.stderr.strip())
        for line in launched.stdout.splitlines():
            if "=" in line and line.split("=", 1)[0] in ("DBUS_SESSION_BUS_ADDRESS",
                                                         "DBUS_SESSION_BUS_PID"):
                name, value = line.rstrip(";").split("=", 1)
                os.environ[name] = value.strip("'")
        self.bus_pid = int(os.environ["DBUS_SESSION_BUS_PID"])
        self.start([BUS_LAUNCHER, "--launch-immediately"])
        try:
            import pyatspi  # only now: it joins the session bus set above
        except ImportError:
            self.close()
            skip_whole_run("pyatspi is missing: install python3-pyatspi")
        self.atspi = pyatspi

    def close(self):
        super().close()
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus_pid = 0

    # --- what a reader sees -----------------------------------------------------------------

    def click_on(self, accessible):
        """A left click in the middle of what `accessible` shows on the screen."""
        extents = accessible.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        self.click(extents.x + extents.width // 2, extents.y + extents.height // 2)

    def application(self, name, timeout=30.0):
        def find():
            for app in self.atspi.Registry.getDesktop(0):
                if app is not None and app.name == name:
                    return app
            return None
        return wait_for(find, timeout)

    def find(self, root, predicate, limit=20000):
        """The first object below `root` (depth first) for which `predicate` holds, or None."""
        stack, seen = [root], 0
        while stack and seen < limit:
            node = stack.pop()
            seen += 1
            try:
                if node is not root and predicate(node):
                    return node
                stack.extend(reversed([node[i] for i in range(node.childCount)]))
            except Exception:  # gone while we looked
                continue
        return None

    def find_all(self, root, predicate, limit=20000):
        found, stack, seen = [], [root], 0
        while stack and seen < limit:
            node = stack.pop()
            seen += 1
            try:
                if node is not root and predicate(node):
                    found.append(node)
                stack.extend(reversed([node[i] for i in range(node.childCount)]))
            except Exception:
                continue
        return found

    def named(self, root, role, name, timeout=20.0):
        """Waits for an object of `role` (e.g. "tree table", "push button") named `name`."""
        return wait_for(lambda: self.find(
            root, lambda o: o.getRoleName() == role and o.name == name), timeout)

    def pump_events(self):
        """Delivers the accessibility events that have come in to their listeners."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def file_list(self, app):
        """The file list in Details mode: the list view named Files (the icon modes' drawn view
        has the name too, but no rows)."""
        return wait_for(lambda: self.find(
            app, lambda o: o.name == "Files" and o.getRoleName() in ("table", "tree table")))

    def has_state(self, accessible, state):
        return accessible.getState().contains(state)


class DesktopTestCase(unittest.TestCase):
    """Gives each test a private profile and data folder; the session is the program's."""

    session = None

    @classmethod
    def setUpClass(cls):
        if DesktopTestCase.session is None:
            DesktopTestCase.session = Session()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="vlm-desktop-")
        self.config = os.path.join(self.home, "config")
        self.data = os.path.join(self.home, "data")
        os.makedirs(self.config)
        os.makedirs(self.data)
        self.program = None

    def tearDown(self):
        if self.program and self.program.poll() is None:
            self.program.terminate()
            try:
                self.program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.program.kill()
        if self.program:
            # In the test's output, where the program's own would have gone.
            sys.stderr.write(self.program_errors())
        shutil.rmtree(self.home, ignore_errors=True)

    def errors_path(self):
        return os.path.join(self.home, "program-stderr.txt")

    def program_errors(self):
        """What the program has written to its standard error so far."""
        with open(self.errors_path(), encoding="utf-8", errors="replace") as errors:
            return errors.read()

    def write_profile(self, **values):
        with open(os.path.join(self.config, "profile.ini"), "w", encoding="utf-8") as profile:
            profile.write("[Vellumor Upload Manager]\n")
            for key, value in values.items():
                profile.write(f"{key}={value}\n")

    def folder(self, relative, files=()):
        """Makes the folder `relative` below the test's home with `files` (name: size)."""
        path = os.path.join(self.home, relative)
        os.makedirs(path, exist_ok=True)
        for name, size in dict(files).items():
            with open(os.path.join(path, name), "wb") as file:
                file.write(b"x" * size)
        return path

    def start_server(self, server):
        """Starts `server` (vlm-server) with its demo account and a private store, every reply a
        little late so that an upload takes long enough to be looked at on its way. Returns the
        addresses of its upload server and its web host."""
        data = os.path.join(self.home, "server")
        web = os.path.join(data, "web")
        os.makedirs(web)
        process = subprocess.Popen(
            [server, "--data", data, "--listen", "127.0.0.1", "--port", "0", "--web-port", "0",
             "--web-root", web, "--demo", "--delay-ms", "300"],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (process.terminate(), process.wait(timeout=10)))
        line = process.stdout.readline()  # "vlm-server listening upload=ADDR:PORT web=ADDR:PORT"
        fields = dict(part.split("=", 1) for part in line.split() if "=" in part)
        self.assertIn("upload", fields, "vlm-server did not start: " + line)
        return fields["upload"], fields["web"]

    def start_program(self, executable, extra_env=None):
        """Starts the program; what it writes to its standard error goes to a file
        (program_errors())."""
        env = dict(os.environ, HOME=self.home, VELLUMOR_CONFIG_DIR=self.config,
                   VELLUMOR_DATA_DIR=self.data, XDG_CONFIG_HOME=self.config)
        env.update(extra_env or {})
        with open(self.errors_path(), "wb") as errors:
            self.program = subprocess.Popen([executable], env=env, cwd=self.home,
                                            stdout=subprocess.DEVNULL, stderr=errors)
        app = self.session.application(os.path.basename(executable))
        self.assertIsNotNone(app, "the program never showed up on the accessibility bus")
        return app


def main():
    """Runs the test cases of the calling module; the session ends with the run."""
    program = unittest.main(exit=False, verbosity=2, argv=[sys.argv[0]])
    if DesktopTestCase.session:
        DesktopTestCase.session.close()
    result = program.result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed", flush=True)
    sys.exit(0 if failed == 0 else 1)
