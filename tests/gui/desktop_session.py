"""A private desktop session for tests of the real program: a session bus of its own, the
accessibility bus on it, and the program started against a private profile, read back through
AT-SPI as a screen reader reads it. Keys are typed through the X server's test extension.

Run on an X server of its own (tests/gui/run_on_desktop). A machine that cannot start one of
the parts skips with a message that says which.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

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


class Session:
    """The session bus and the accessibility bus, started once for a test program."""

    def __init__(self):
        self.processes = []
        if not os.environ.get("DISPLAY"):
            skip_whole_run("no X server (run through tests/gui/run_on_desktop)")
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
        try:
            from Xlib import XK, display
            from Xlib.ext import xtest
        except ImportError:
            self.close()
            skip_whole_run("python Xlib is missing: install python3-xlib")
        self.XK, self.xtest = XK, xtest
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
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus_pid = 0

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

    # --- what a reader sees -----------------------------------------------------------------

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
        shutil.rmtree(self.home, ignore_errors=True)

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

    def start_program(self, executable, extra_env=None):
        env = dict(os.environ, HOME=self.home, VELLUMOR_CONFIG_DIR=self.config,
                   VELLUMOR_DATA_DIR=self.data, XDG_CONFIG_HOME=self.config)
        env.update(extra_env or {})
        self.program = subprocess.Popen([executable], env=env, cwd=self.home,
                                        stdout=subprocess.DEVNULL)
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
