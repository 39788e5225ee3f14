"""The window's process: a second start, closing the window, and a start-up that cannot create its client."""

import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import Profile
from window_driver import TAVLO, Desktop, Driver, WindowTestCase, missing_tools, wait_until

EXIT_EVENT = "exit event: cleaning up the update bridge"
SECOND_START = "second start: bringing window main forward"


def process_alive(pid: int) -> bool:
    try:
        return Path(f"/proc/{pid}/stat").read_text().split()[2] != "Z"
    # The process may end between opening its stat file and reading it.
    except (FileNotFoundError, ProcessLookupError):
        return False


class SecondStartAndCloseTest(WindowTestCase):
    def test_second_start_brings_the_window_forward_then_closing_runs_the_exit_path_once(self):
        pid = self.driver.browser_pid()
        second = subprocess.run([str(TAVLO)], env=self.desktop.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_until(lambda: SECOND_START in self.driver.log_text(), what="the first window to be brought forward")
        self.assertTrue(self.driver.script("return document.hasFocus()"))
        self.assertEqual(self.driver.script("return [window.innerWidth, window.innerHeight]"), [1100, 780])

        # Closing the window ends the application through the exit event, once.
        self.driver.request("DELETE", "/window")
        wait_until(lambda: not process_alive(pid), what="the application to end")
        self.assertEqual(self.driver.log_text().count(EXIT_EVENT), 1)
        # Nothing of the second start's own happened: it opened no window and ran no exit path.
        self.assertNotIn(EXIT_EVENT, second.stderr)


class StartupFailureTest(unittest.TestCase):
    def setUp(self):
        reason = missing_tools()
        if reason:
            self.skipTest(reason)
        self.temp = tempfile.TemporaryDirectory(prefix="tavlo-window-")
        self.addCleanup(self.temp.cleanup)
        self.profile = Profile(Path(self.temp.name))
        self.desktop = Desktop(self.profile)
        self.addCleanup(self.desktop.close)

    def test_client_that_cannot_be_created_ends_with_101_before_anything(self):
        env = dict(self.desktop.env, TAVLO_EXTRA_CA_FILE=str(Path(self.temp.name) / "missing-ca.pem"))
        before = sorted(p for p in Path(self.temp.name).rglob("*"))
        started = time.monotonic()
        result = subprocess.run([str(TAVLO)], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertTrue(result.stderr.startswith("secure networking must initialise: Could not initialise secure networking: "),
                        result.stderr)
        self.assertNotIn(EXIT_EVENT, result.stderr)
        # No settings file or anything else was written into the profile.
        self.assertEqual(sorted(p for p in Path(self.temp.name).rglob("*")), before)
        self.assertLess(time.monotonic() - started, 30)

    def test_display_that_cannot_be_opened_ends_with_101(self):
        env = {name: value for name, value in self.desktop.env.items()
               if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
        result = subprocess.run([str(TAVLO)], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 101, result.stderr)
        self.assertIn("error while building Velsa Tavlo: cannot open display", result.stderr)
        self.assertNotIn(EXIT_EVENT, result.stderr)


if __name__ == "__main__":
    unittest.main()
