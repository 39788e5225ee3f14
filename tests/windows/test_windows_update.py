"""The update library as WinSparkle.dll under Wine: tavlo-headless.exe, copied with the library into a
folder of its own, loads it from there and checks the stand-in service's feed. An update that is
found is downloaded, checked and started as a mingw-built stand-in installer that records its path
and its arguments; updates that fail their checks never run, and a feed that cannot be read is one
error without a retry. The profile's folders and the temporary folder reach the program through
tavlo-test-launcher.exe."""

import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

from test_windows_headless import BIN_DIR, SOURCE_DIR, WINE_RUN, WINEPREFIX, windows_path

sys.path.insert(0, str(SOURCE_DIR / "tests" / "service"))
from standin_service import (UPDATE_FEED_PATH, UPDATE_FILES_PATH, TAVLO_VERSION, StandinService,  # noqa: E402
                             newer_version, next_major_version, older_version)

GATE_REFUSAL = "tavlo_update_in_progress: Velsa Tavlo is updating. Please try again after it reopens."
SETTINGS = {"schema": 3, "language": "en", "installVst3": True, "installAudioUnit": False,
            "customVst3Enabled": False, "customVst3Directory": "", "contentDirectory": "C:\\tavlo-content",
            "checkTavloUpdatesAutomatically": True, "downloadTavloUpdatesAutomatically": False,
            "installTavloUpdatesAutomatically": True}


class Running:
    """One tavlo-headless.exe --setup under Wine: call() waits for the answer, events are kept."""

    def __init__(self, command, env):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, text=True, encoding="utf-8")
        self.lines, self.events, self.errors, self._next_id = queue.Queue(), [], [], 0
        threading.Thread(target=self._read, daemon=True).start()
        self._error_reader = threading.Thread(target=lambda: self.errors.extend(self.process.stderr), daemon=True)
        self._error_reader.start()

    def _read(self):
        for line in self.process.stdout:
            if line.strip():
                self.lines.put(json.loads(line))

    def _next(self, deadline):
        message = self.lines.get(timeout=max(0.1, deadline - time.monotonic()))
        if message.get("event") == "tavlo-self-update":
            self.events.append(message["payload"])
        return message

    def call(self, cmd, args=None, timeout=60):
        self._next_id += 1
        self.process.stdin.write(json.dumps({"id": self._next_id, "cmd": cmd, "args": args or {}}) + "\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + timeout
        while (message := self._next(deadline)).get("id") != self._next_id:
            pass
        return message

    def wait_event(self, payload, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            message = self._next(deadline)
            if message.get("event") == "tavlo-self-update":
                if message["payload"] != payload:
                    raise AssertionError(f"event {message['payload']!r}, expected {payload!r}")
                return

    def error_lines(self, count, timeout=60):
        deadline = time.monotonic() + timeout
        while sum("update library: " in line for line in self.errors) < count:
            if time.monotonic() > deadline:
                raise AssertionError(f"fewer than {count} errors: {self.errors}")
            time.sleep(0.05)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=60)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                stream.close()
            except OSError:
                pass

    def finish(self):
        """Ends the input, expects exit code 0 and gives the update library's messages."""
        self.process.stdin.close()
        code = self.process.wait(timeout=120)
        self._error_reader.join(timeout=10)
        assert code == 0, (code, self.errors)
        return "".join(line for line in self.errors if "update library: " in line)


class WindowsUpdateLibrary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = StandinService()
        cls.service.__enter__()
        cls.installer_bytes = (BIN_DIR / "tavlo-update-installer-standin.exe").read_bytes()

    @classmethod
    def tearDownClass(cls):
        cls.service.__exit__(None, None, None)

    def setUp(self):
        self.service.clear()
        self._tmp = tempfile.TemporaryDirectory(prefix="tavlo-windows-update-")
        self.root = Path(self._tmp.name)
        self.folder = self.root / "Programs" / "Velsa Tavlo"
        self.folder.mkdir(parents=True)
        for name in ("tavlo-headless.exe", "WinSparkle.dll"):
            shutil.copy2(BIN_DIR / name, self.folder / name)
        self.temp = self.root / "Temp"
        for folder in ("Local", "Roaming", "Public", "Common Files", "Temp"):
            (self.root / folder).mkdir()
        self.ran = self.root / "installer-ran"

    def tearDown(self):
        self._tmp.cleanup()

    def start(self, feed_url=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TAVLO_")}
        env.update({
            "LANG": "C.UTF-8",
            "TAVLO_TEST_LOCALAPPDATA": windows_path(self.root / "Local"),
            "TAVLO_TEST_APPDATA": windows_path(self.root / "Roaming"),
            "TAVLO_TEST_PUBLIC": windows_path(self.root / "Public"),
            "TAVLO_TEST_COMMONPROGRAMFILES": windows_path(self.root / "Common Files"),
            "TAVLO_TEST_TEMP": windows_path(self.temp),
            "TAVLO_TEST_TMP": windows_path(self.temp),
            "TAVLO_TEST_UPDATE_RAN": windows_path(self.ran),
            "TAVLO_SERVICE_BASE_URL": self.service.base_url,
            "TAVLO_UPDATE_FEED_URL": feed_url or self.service.update_feed_url,
            "TAVLO_UPDATE_PUBLIC_KEY": self.service.update_public_key,
            "TAVLO_EXTRA_CA_FILE": windows_path(Path(self.service.ca_file)),
        })
        # Wine quotes the path, which holds a space, when it builds the launcher's command line.
        command = [WINE_RUN, WINEPREFIX, str(BIN_DIR / "tavlo-test-launcher.exe"),
                   windows_path(self.folder / "tavlo-headless.exe"), "--setup"]
        running = Running(command, env)
        self.addCleanup(running.close)
        return running

    def feed_requests(self):
        return len(self.service.requests(UPDATE_FEED_PATH))

    def wait_for_feed_requests(self, count):
        deadline = time.monotonic() + 60
        while self.feed_requests() < count:
            self.assertLess(time.monotonic(), deadline, f"the feed was not asked for {count} times")
            time.sleep(0.05)

    def downloads(self):
        return [r.path for r in self.service.requests() if r.path.startswith(UPDATE_FILES_PATH)]

    def wait_until_gate_is_free(self, running):
        """A background check that may install holds the gate until it ends; a save shows when it has."""
        deadline = time.monotonic() + 60
        while (answer := running.call("save_settings", {"settings": SETTINGS})).get("error") == GATE_REFUSAL:
            self.assertLess(time.monotonic(), deadline, "the check never ended")
            time.sleep(0.1)
        self.assertIsNone(answer["ok"], answer)

    def test_nothing_newer_for_windows_is_no_update_and_saves_succeed(self):
        self.service.publish_update(TAVLO_VERSION, self.installer_bytes)
        self.service.publish_update(older_version(), self.installer_bytes)
        self.service.publish_update(next_major_version(), self.installer_bytes, os="macos")
        running = self.start()
        # The library beside the program is loaded, so a save is answered with success.
        self.assertEqual(running.call("save_settings", {"settings": SETTINGS}), {"id": 1, "ok": None})
        self.assertIsNone(running.call("set_update_activity", {"busy": False})["ok"])
        self.wait_for_feed_requests(1)
        self.wait_until_gate_is_free(running)
        self.assertIsNone(running.call("check_for_updates")["ok"])
        self.wait_for_feed_requests(2)
        self.assertEqual(running.call("get_tavlo_update_status")["ok"], "idle")
        self.assertEqual(running.finish(), "")
        self.assertEqual(running.events, [])
        self.assertEqual(self.downloads(), [])
        self.assertFalse(self.ran.exists())

    def test_newest_release_is_verified_started_with_its_arguments_and_the_application_closes(self):
        # The newest by number, not as text. Its arguments are a Windows command line of their own.
        newest = next_major_version(10)
        arguments = '/DIR="C:\\Program Files\\Velsa Tavlo" /SILENT'
        for version in (newer_version(), newest, next_major_version(9, 4)):
            self.service.publish_update(version, self.installer_bytes,
                                        arguments=arguments if version == newest else None)
        running = self.start()
        self.assertIsNone(running.call("set_update_activity", {"busy": False})["ok"])
        running.wait_event("found")
        running.wait_event("restarting")
        # The shutdown request ends the program with its input still open.
        self.assertEqual(running.process.wait(timeout=120), 0)
        deadline = time.monotonic() + 60
        while not self.ran.exists():
            self.assertLess(time.monotonic(), deadline, "the installer never ran")
            time.sleep(0.05)
        path, line, *split = self.ran.read_text("utf-8").splitlines()
        # The feed's text reaches the installer unchanged after its name.
        self.assertTrue(line.endswith(" " + arguments), line)
        self.assertEqual(split, ["/DIR=C:\\Program Files\\Velsa Tavlo", "/SILENT"])
        # Started from a folder of its own under the user's temporary folder.
        name, folder = path.rsplit("\\", 2)[2], path.rsplit("\\", 2)[1]
        self.assertEqual(name, f"VelsaTavloSetup-{newest}.exe")
        self.assertTrue(folder.startswith("tavlo-update-"), path)
        self.assertEqual(path.rsplit("\\", 2)[0].lower(), windows_path(self.temp).lower())
        self.assertEqual(self.downloads(), [f"{UPDATE_FILES_PATH}VelsaTavloSetup-{newest}.exe"])
        self.assertEqual(self.service.problems(), [])

    def test_an_update_that_fails_its_checks_never_runs(self):
        cases = [
            ("tampered after signing", {"tampered": True}, "signature does not match"),
            ("longer than the feed says", {"length": 20}, "longer than the feed says"),
            ("shorter than the feed says", {"length": len(self.installer_bytes) + 4096}, "has "),
            # Refused before a byte is asked for: a feed may declare any length.
            ("declared longer than any update may be", {"length": 10**12},
             f"declares {10**12} bytes for the update, more than the 536870912 bytes an update may have"),
        ]
        for name, fault, message in cases:
            with self.subTest(name):
                self.service.clear()
                self.service.publish_update(newer_version(), self.installer_bytes, **fault)
                running = self.start()
                self.assertIsNone(running.call("set_update_activity", {"busy": False})["ok"])
                running.wait_event("found")
                running.wait_event("idle")
                self.wait_until_gate_is_free(running)
                self.assertIn(message, running.finish())
                self.assertEqual(running.events, ["found", "idle"])
                self.assertFalse(self.ran.exists())
                self.assertEqual(list(self.temp.glob("tavlo-update-*")), [], "the refused download is removed")
                if fault.get("length", 0) > 1 << 29:
                    self.assertEqual(self.downloads(), [])

    def test_an_update_that_cannot_be_started_is_an_error_and_the_page_leaves_the_restart_notice(self):
        # Signed, the right length, but not a program: the system refuses to start it.
        not_a_program = bytes(range(256)) * 64
        self.service.publish_update(newer_version(), not_a_program)
        running = self.start()
        self.assertIsNone(running.call("set_update_activity", {"busy": False})["ok"])
        running.wait_event("found")
        running.wait_event("restarting")
        # The failure ends the check like every other: the status goes back and the gate clears.
        running.wait_event("idle")
        self.wait_until_gate_is_free(running)
        self.assertEqual(running.call("get_tavlo_update_status")["ok"], "idle")
        errors = running.finish()
        self.assertIn("the installer cannot be started: ", errors)
        self.assertNotIn("%1", errors)
        self.assertIn(f"VelsaTavloSetup-{newer_version()}.exe", errors)
        self.assertEqual(running.events, ["found", "restarting", "idle"])
        self.assertEqual(list(self.temp.glob("tavlo-update-*")), [], "the download is removed")

    def test_a_feed_that_cannot_be_read_is_one_error_and_no_retry(self):
        cases = [
            ("unreachable", "https://127.0.0.1:1" + UPDATE_FEED_PATH, None, "127.0.0.1"),
            ("server error", None, {"status": 503}, "answered HTTP 503"),
            ("not a feed", None, {"body": "<html><body>maintenance</body></html>"}, "not an RSS channel"),
            ("not XML", None, {"body": "<rss><channel><item>"}, "not well-formed"),
        ]
        for name, url, fault, message in cases:
            with self.subTest(name):
                self.service.clear()
                self.service.publish_update(newer_version(), self.installer_bytes)
                if fault:
                    self.service.add_fault("GET", UPDATE_FEED_PATH, **fault)
                running = self.start(url)
                self.assertIsNone(running.call("set_update_activity", {"busy": False})["ok"])
                running.error_lines(1)
                self.wait_until_gate_is_free(running)
                # The manual check is started and fails the same way.
                self.assertIsNone(running.call("check_for_updates")["ok"])
                running.error_lines(2)
                # The ticks go on, and no further check follows the failures.
                time.sleep(2.5)
                self.assertEqual(running.call("get_tavlo_update_status")["ok"], "idle")
                errors = running.finish()
                self.assertEqual(errors.count("update library: "), 2, errors)
                self.assertIn(message, errors)
                self.assertEqual(running.events, [])
                self.assertEqual(self.feed_requests(), 0 if url else 2)
                self.assertFalse(self.ran.exists())


if __name__ == "__main__":
    unittest.main()
