"""Self-update in the real window, with the update library built beside tavlo and the stand-in
service's feed: a notice for a found update, the install that closes the application, a save that
succeeds, and a feed that cannot be reached."""

import base64
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from harness import SOURCE_DIR, Profile
from window_driver import ARTIFACTS, TAVLO, Desktop, Driver, missing_tools, wait_until

sys.path.insert(0, str(SOURCE_DIR / "tests" / "service"))
from standin_service import UPDATE_FILES_PATH, TAVLO_VERSION, StandinService, newer_version  # noqa: E402

EXIT_EVENT = "exit event: cleaning up the update bridge"
NOTICE = "Update available\nVelsa Tavlo will restart automatically."


class UpdateWindow:
    """A private desktop and the stand-in service; the window's environment points at its feed."""

    def __init__(self, test: unittest.TestCase, feed_reachable: bool = True):
        reason = missing_tools()
        if reason:
            raise unittest.SkipTest(reason)
        self.temp = Path(tempfile.mkdtemp(prefix="tavlo-window-"))
        self.profile = Profile(self.temp)
        self.service = StandinService()
        self.desktop = Desktop(self.profile)
        self.ran = self.temp / "installer-ran"
        self.env = dict(self.desktop.env, TAVLO_UPDATE_PUBLIC_KEY=self.service.update_public_key,
                        TAVLO_EXTRA_CA_FILE=self.service.ca_file, TMPDIR=str(self.temp))
        if feed_reachable:
            self.env["TAVLO_UPDATE_FEED_URL"] = self.service.update_feed_url
        self.driver = None
        test.addCleanup(self.close)

    def publish(self, version=None, **options):
        version = version or newer_version()
        script = f"#!/bin/sh\nprintf '%s\\n' {version} \"$@\" > '{self.ran}'\n".encode()
        self.service.publish_update(version, script, **options)

    def open(self) -> Driver:
        self.driver = Driver(self.env, self.temp / "driver.log")
        self.driver.wait_for_page()
        return self.driver

    def close(self):
        if self.driver:
            self.driver.quit()
        self.desktop.close()
        self.service.close()
        shutil.rmtree(self.temp, ignore_errors=True)


def process_alive(pid: int) -> bool:
    try:
        return Path(f"/proc/{pid}/stat").read_text().split()[2] != "Z"
    except FileNotFoundError:
        return False


class WindowUpdateFoundTest(unittest.TestCase):
    def test_found_update_shows_the_notice_then_installs_and_the_window_closes(self):
        window = UpdateWindow(self)
        window.publish()
        # The download waits a while, so that the notice can be seen before the application closes.
        window.service.add_fault("GET", UPDATE_FILES_PATH + "*", delay=6)
        driver = window.open()
        pid = driver.browser_pid()
        notice = wait_until(lambda: driver.script(
            "const n = document.querySelector('.tavlo-update-notice'); return n ? n.innerText : null"),
            what="the update notice")
        self.assertEqual(notice.strip(), NOTICE)
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / "update-notice.png").write_bytes(base64.b64decode(driver.request("GET", "/screenshot")))
        wait_until(lambda: not process_alive(pid), timeout=60, what="the application to close for the update")
        self.assertEqual(driver.log_text().count(EXIT_EVENT), 1)
        wait_until(window.ran.exists, what="the installer to run")
        self.assertEqual(window.ran.read_text().splitlines(), [newer_version()])

    def test_tavlo_started_by_itself_installs_and_exits_with_zero(self):
        window = UpdateWindow(self)
        window.publish(newer_version(8), arguments="/SILENT")
        window.publish(newer_version(2))
        result = subprocess.run([str(TAVLO)], env=window.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        # GLib writes debug messages to standard output.
        self.assertEqual(result.stdout.count(EXIT_EVENT), 1, result.stdout + result.stderr)
        wait_until(window.ran.exists, what="the installer to run")
        self.assertEqual(window.ran.read_text().splitlines(), [newer_version(8), "/SILENT"])


class WindowNoUpdateTest(unittest.TestCase):
    def saves_and_checks_without_a_toast_storm(self, window: UpdateWindow):
        driver = window.open()
        driver.script("document.querySelector('button[aria-label=\"Settings\"]').click(); return null")
        wait_until(lambda: driver.script("return document.querySelector('.settings-dialog') !== null"),
                   what="the settings panel")
        # The manual check starts (no rejection, so no toast) and ends quietly.
        driver.script("document.querySelector('.settings-quick-actions button').click(); return null")
        driver.script("document.querySelector('.settings-dialog button[type=submit]').click(); return null")
        toast = wait_until(lambda: driver.script(
            "const t = document.querySelector('.tavlo-toast'); return t ? [t.className, t.innerText.trim()] : null"),
            what="the toast")
        self.assertEqual(toast, ["tavlo-toast ok", "Settings saved."])
        # The manual check counts as the run's first, so no background check follows it: the page goes
        # idle and still shows one toast and no notice.
        time.sleep(4)
        self.assertEqual(driver.script("return document.querySelectorAll('.tavlo-toast').length"), 1)
        self.assertIsNone(driver.script("return document.querySelector('.tavlo-update-notice')"))
        self.assertEqual(driver.call("get_tavlo_update_status"), (200, "idle"))
        return driver

    def test_no_update_the_save_succeeds_and_nothing_is_shown(self):
        window = UpdateWindow(self)
        window.publish(TAVLO_VERSION)
        self.saves_and_checks_without_a_toast_storm(window)
        self.assertEqual(len(window.service.requests("/v1/tavlo/updates/windows/v2/appcast.xml")), 1)
        self.assertFalse(window.ran.exists())

    def test_feed_unreachable_is_quiet(self):
        window = UpdateWindow(self, feed_reachable=False)
        window.publish()
        driver = self.saves_and_checks_without_a_toast_storm(window)
        self.assertFalse(window.ran.exists())
        # The failed check is reported once on standard error and not retried.
        self.assertEqual(driver.log_text().count("update library: https://127.0.0.1:9/"), 1, driver.log_text())


if __name__ == "__main__":
    unittest.main()
