"""Self-update and self-uninstall through tavlo-headless, installed in a folder of its own beside the
stand-in update library and stand-in uninstallers."""

import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

from harness import BIN_DIR, Headless, ProfileTestCase

UNAVAILABLE = "The Velsa Tavlo update service is not available in this build."
GATE_REFUSAL = "tavlo_update_in_progress: Velsa Tavlo is updating. Please try again after it reopens."
STUB_DIR = BIN_DIR.parent / "tests" / "updater_stub"
SETTINGS = {"schema": 3, "language": "en", "installVst3": True, "installAudioUnit": False,
            "customVst3Enabled": False, "customVst3Directory": "", "contentDirectory": "/tmp/tavlo-content",
            "checkTavloUpdatesAutomatically": True, "downloadTavloUpdatesAutomatically": False,
            "installTavloUpdatesAutomatically": True}


class InstalledHeadless(Headless):
    """tavlo-headless started from `folder`, where it looks for its update library and uninstaller."""

    def __init__(self, folder: Path, env: dict, args=()):
        self.process = subprocess.Popen(
            [str(folder / "tavlo-headless"), *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True,
            encoding="utf-8")
        self.lines = queue.Queue()
        self.events = []
        self.transcript = []
        self._next_id = 0
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def wait_event(self, payload: str, timeout: float = 30):
        """Reads up to the next tavlo-self-update event; it must carry `payload`."""
        deadline = time.monotonic() + timeout
        while True:
            message = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
            if message.get("event") == "tavlo-self-update":
                self.events.append(message)
                if message["payload"] != payload:
                    raise AssertionError(f"event {message['payload']!r}, expected {payload!r}")
                return


class SelfUpdateTest(ProfileTestCase):
    def setUp(self):
        super().setUp()
        self.folder = self.profile.root / "Programs" / "Velsa Tavlo"
        self.folder.mkdir(parents=True)
        try:
            os.link(BIN_DIR / "tavlo-headless", self.folder / "tavlo-headless")
        except OSError:
            shutil.copy2(BIN_DIR / "tavlo-headless", self.folder / "tavlo-headless")
        self.stub_log = self.profile.root / "update-library.log"
        self.go = self.profile.root / "go"

    def start(self, library=None, scenario="", args=("--setup",)) -> InstalledHeadless:
        if library:
            shutil.copy2(STUB_DIR / library / "WinSparkle.so", self.folder / "WinSparkle.so")
        env = self.profile.env(TAVLO_STUB_LOG=str(self.stub_log), TAVLO_STUB_SCENARIO=scenario)
        return self.ended_at_cleanup(InstalledHeadless(self.folder, env, args))

    def library_calls(self) -> list:
        return self.stub_log.read_text().splitlines() if self.stub_log.exists() else []

    def wait_for_library_call(self, line: str, count: int, timeout: float = 30):
        """The library runs its callbacks on a thread of its own: waits until `line` was logged `count` times."""
        deadline = time.monotonic() + timeout
        while self.library_calls().count(line) < count:
            if time.monotonic() > deadline:
                self.fail(f"{line!r} not logged {count} times: {self.library_calls()}")
            time.sleep(0.02)

    def assert_exits_with_zero_while_input_is_open(self, harness: InstalledHeadless):
        self.assertEqual(harness.process.wait(timeout=30), 0)

    def test_without_library_the_update_service_is_unavailable(self):
        harness = self.start()
        self.assertEqual(harness.call("check_for_updates")["error"], UNAVAILABLE)
        self.assertEqual(harness.call("get_tavlo_update_status")["ok"], "idle")
        self.assertEqual(harness.call("save_settings", {"settings": SETTINGS})["error"], UNAVAILABLE)
        self.assertTrue(harness.call("set_update_activity", {"busy": "no"})["error"].startswith(
            "invalid args `busy` for command `set_update_activity`"))
        self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
        self.assertEqual(harness.close(), 0)
        self.assertEqual(harness.events, [])

    def test_library_missing_a_function_is_unavailable_and_never_called(self):
        harness = self.start("partial")
        self.assertEqual(harness.call("check_for_updates")["error"], UNAVAILABLE)
        self.assertEqual(harness.close(), 0)
        self.assertEqual(self.library_calls(), [])

    def test_first_background_check_installs_and_the_application_exits_for_it(self):
        harness = self.start("full", f"found,await:{self.go},can_shutdown,shutdown")
        self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
        harness.wait_event("found")
        # While the update may install, every guarded command is refused and nothing is started.
        (self.folder / "unins000.exe").write_text("#!/bin/sh\ntouch \"$0.ran\"\n")
        (self.folder / "unins000.exe").chmod(0o755)
        self.assertEqual(harness.call("save_settings", {"settings": SETTINGS})["error"], GATE_REFUSAL)
        self.assertEqual(harness.call("uninstall_tavlo")["error"], GATE_REFUSAL)
        self.assertEqual(harness.call("get_tavlo_update_status")["ok"], "found")
        self.go.touch()
        harness.wait_event("restarting")
        self.assert_exits_with_zero_while_input_is_open(harness)
        calls = self.library_calls()
        self.assertIn("check_update_with_ui_and_install", calls)
        self.assertIn("can_shutdown answered 1", calls)
        self.assertFalse((self.folder / "unins000.exe.ran").exists())

    def test_check_that_ends_without_install_frees_the_gate_and_later_checks_never_install(self):
        harness = self.start("full", f"found,await:{self.go},dismissed")
        # Busy page: no tick starts a check.
        time.sleep(2.5)
        self.assertNotIn("check_update_with_ui_and_install", self.library_calls())
        self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
        harness.wait_event("found")
        self.go.touch()
        harness.wait_event("idle")
        self.assertIsNone(harness.call("save_settings", {"settings": SETTINGS})["ok"])
        # A manual check now shows the library's own window and reports no status.
        self.assertIsNone(harness.call("check_for_updates")["ok"])
        self.wait_for_library_call("fire dismissed", 2)
        self.assertEqual(harness.call("get_tavlo_update_status")["ok"], "idle")
        self.assertEqual(harness.close(), 0)
        calls = self.library_calls()
        self.assertEqual(calls.count("check_update_with_ui_and_install"), 1)
        self.assertEqual(calls.count("check_update_with_ui"), 1)
        self.assertEqual([e["payload"] for e in harness.events], ["found", "idle"])

    def test_uninstall_starts_the_first_uninstaller_silently_and_exits(self):
        for name in ("unins001.exe", "unins000.exe"):
            script = self.folder / name
            script.write_text("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n")
            script.chmod(0o755)
        harness = self.start()
        self.assertIsNone(harness.call("uninstall_tavlo")["ok"])
        self.assert_exits_with_zero_while_input_is_open(harness)
        arguments = self.folder / "unins000.exe.args"
        for _ in range(500):
            if arguments.exists() and arguments.read_text():
                break
            time.sleep(0.01)
        self.assertEqual(arguments.read_text().splitlines(), ["/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART"])
        self.assertFalse((self.folder / "unins001.exe.args").exists())

    def test_uninstall_failures_keep_the_application_open(self):
        harness = self.start()
        self.assertEqual(harness.call("uninstall_tavlo")["error"], "The Velsa Tavlo uninstaller could not be found.")
        (self.folder / "unins000.exe").mkdir()
        self.assertTrue(harness.call("uninstall_tavlo")["error"].startswith(
            "The Velsa Tavlo uninstaller could not be started: "))
        self.assertEqual(harness.call("get_tavlo_update_status")["ok"], "idle")
        self.assertEqual(harness.close(), 0)

    def test_uninstall_names_the_system_error_when_the_application_cannot_be_located(self):
        # The system gives no path for a program whose folder path is longer than a path may be.
        names = ["d" * 250] * 20
        fd = os.open(self.profile.root, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for name in names:
                os.mkdir(name, dir_fd=fd)
                inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = inner
            os.link(self.folder / "tavlo-headless", "tavlo-headless", dst_dir_fd=fd)
        finally:
            os.close(fd)
        # Each step down is a short relative path; the program is then started from its own folder.
        launcher = ("import os, sys\nfor name in sys.argv[1:]:\n    os.chdir(name)\n"
                    "os.execv('./tavlo-headless', ['./tavlo-headless'])\n")
        result = subprocess.run([sys.executable, "-c", launcher, *names], cwd=self.profile.root,
                                env=self.profile.env(),
                                input='{"id":1,"cmd":"uninstall_tavlo","args":{}}\n', capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["error"],
                         "Velsa Tavlo could not locate its application: File name too long")


if __name__ == "__main__":
    unittest.main()
