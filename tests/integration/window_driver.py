"""Drives the real window of tavlo through WebKitWebDriver (HTTP WebDriver protocol), each test class on
a private X display and a private D-Bus session bus, so parallel tests never meet."""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request
from pathlib import Path

from harness import BIN_DIR, Profile

TAVLO = BIN_DIR / "tavlo"
DRIVER = shutil.which("WebKitWebDriver")
XVFB = shutil.which("Xvfb")
DBUS_DAEMON = shutil.which("dbus-daemon")
# Screenshots are kept in the build tree as artifacts, never in the sources.
ARTIFACTS = BIN_DIR.parent / "artifacts"


def missing_tools():
    if not TAVLO.exists():
        return f"{TAVLO} is not built"
    for name, path in (("WebKitWebDriver", DRIVER), ("Xvfb", XVFB), ("dbus-daemon", DBUS_DAEMON)):
        if not path:
            return f"{name} is not installed"
    return None


def free_port() -> int:
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def wait_until(condition, timeout=30.0, step=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    raise AssertionError(f"timed out waiting for {what}")


class Desktop:
    """A private X display and session bus, and the environment that points at them."""

    def __init__(self, profile: Profile, screen: str = "1600x1200x24", **extra_env):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen([XVFB, "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                                     pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as reader:
            display = reader.readline().strip()
        self.bus = subprocess.Popen([DBUS_DAEMON, "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.bus.stdout.readline().strip()
        self.bus.stdout.close()
        self.env = profile.env(DISPLAY=f":{display}", DBUS_SESSION_BUS_ADDRESS=address, NO_AT_BRIDGE="1",
                               G_MESSAGES_DEBUG="tavlo", WAYLAND_DISPLAY=None, GDK_BACKEND="x11",
                               # Nothing listens there: service calls fail at once.
                               TAVLO_SERVICE_BASE_URL="https://127.0.0.1:9/v1",
                               **{"TAVLO_UPDATE_FEED_URL": "https://127.0.0.1:9/v1/tavlo/updates/windows/v2/appcast.xml",
                                  **extra_env})

    def close(self):
        for process in (self.bus, self.xvfb):
            process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()


class Driver:
    """One WebKitWebDriver and one session on the tavlo window it started with --automation."""

    def __init__(self, env: dict, log_path: Path):
        self.port = free_port()
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.process = subprocess.Popen([DRIVER, f"--port={self.port}"], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_until(self._ready, what="WebKitWebDriver")
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(TAVLO), "args": ["--automation"]}}}}
        self.session = None
        self.session = self.request("POST", "/session", capabilities, session=False)["sessionId"]

    def _ready(self):
        try:
            return self.request("GET", "/status", session=False).get("ready")
        except (urllib.error.URLError, ConnectionError):
            return False

    def request(self, method, path, body=None, session=True):
        url = self.base + (f"/session/{self.session}" if session and self.session else "") + path
        data = json.dumps(body).encode() if body is not None else (b"{}" if method == "POST" else None)
        request = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as error:
            raise AssertionError(f"{method} {path}: {error.read().decode(errors='replace')}") from None

    def script(self, source, *args):
        return self.request("POST", "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        return self.request("POST", "/execute/async", {"script": source, "args": list(args)})

    def call(self, command, args=None, body=None):
        """Calls a command over the page's channel from inside the page; answers (status, JSON value)."""
        payload = json.dumps(args if args is not None else {}) if body is None else body
        answer = self.async_script(
            "const [command, body, done] = arguments;"
            "fetch('ipc://localhost/' + encodeURIComponent(command), {method: 'POST', body,"
            " headers: {'Content-Type': 'text/plain'}})"
            ".then(r => r.text().then(t => done([r.status, t])), e => done([0, String(e)]));",
            command, payload)
        status, text = answer
        return status, (json.loads(text) if status else text)

    def press_centre(self, css, index=0):
        """A real primary click at the centre of the index-th element matching a CSS selector, as the
        pointer makes it: whatever the window draws at that point receives it."""
        x, y = self.script("const r = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();"
                           " return [Math.round((r.left + r.right) / 2), Math.round((r.top + r.bottom) / 2)]", css, index)
        self.request("POST", "/actions", {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "origin": "viewport", "x": x, "y": y, "duration": 0},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})
        self.request("DELETE", "/actions")

    def resize(self, width, height):
        self.request("POST", "/window/rect", {"width": width, "height": height})
        wait_until(lambda: self.script("return [window.innerWidth, window.innerHeight]") == [width, height],
                   timeout=10, what=f"a resize to {width} x {height}")

    def wait_for_page(self):
        wait_until(lambda: self.script("return document.readyState === 'complete' &&"
                                       " document.querySelector('.app-header') !== null"), what="the page")

    def browser_pid(self):
        """The tavlo process that the driver started."""
        def child():
            for task in Path(f"/proc/{self.process.pid}/task").iterdir():
                for pid in (task / "children").read_text().split():
                    if Path(f"/proc/{pid}/exe").resolve() == TAVLO.resolve():
                        return int(pid)
            return None
        return wait_until(child, what="the tavlo process")

    def log_text(self):
        self.log.flush()
        return self.log_path.read_text(errors="replace")

    def quit(self):
        try:
            if self.session:
                self.request("DELETE", "")
        except AssertionError:
            pass
        self.session = None
        self.process.terminate()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


class WindowTestCase(unittest.TestCase):
    """Starts one window for the class; tests share it."""

    # The virtual screen the window opens on: width x height x depth.
    SCREEN = "1600x1200x24"

    @classmethod
    def setUpClass(cls):
        reason = missing_tools()
        if reason:
            raise unittest.SkipTest(reason)
        cls.temp = tempfile.TemporaryDirectory(prefix="tavlo-window-")
        cls.profile = Profile(Path(cls.temp.name))
        try:
            extra_env = cls.prepare(cls.profile)
        except BaseException:
            cls.temp.cleanup()
            raise
        cls.desktop = Desktop(cls.profile, cls.SCREEN, **extra_env)
        cls.driver = Driver(cls.desktop.env, Path(cls.temp.name) / "driver.log")
        cls.driver.wait_for_page()

    @classmethod
    def prepare(cls, profile: Profile) -> dict:
        """Readies the profile before the window starts; answers more environment for the window."""
        return {}

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.desktop.close()
        cls.temp.cleanup()

    def save_screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        png = base64.b64decode(self.driver.request("GET", "/screenshot"))
        (ARTIFACTS / name).write_bytes(png)
        return png
