"""The update library (WinSparkle.so) against the stand-in service, through tavlo-headless installed
in a folder of its own beside the library: feed, choice of release, signature check, install and
shutdown, the download folder when the temporary folder is shared, the download time limit and the
removal of download folders that earlier runs left behind."""

import os
import shutil
import stat
import sys
import threading
import time
import unittest
from pathlib import Path

from harness import BIN_DIR, SOURCE_DIR, ProfileTestCase
from test_self_update import SETTINGS, InstalledHeadless

sys.path.insert(0, str(SOURCE_DIR / "tests" / "service"))
from standin_service import (UPDATE_FEED_PATH, UPDATE_FILES_PATH, TAVLO_VERSION, StandinService,  # noqa: E402
                             newer_version, next_major_version, older_version)

GATE_REFUSAL = "tavlo_update_in_progress: Velsa Tavlo is updating. Please try again after it reopens."


class UpdateLibraryTest(ProfileTestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = StandinService()

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def setUp(self):
        super().setUp()
        self.service.clear()
        self.folder = self.profile.root / "Programs" / "Velsa Tavlo"
        self.folder.mkdir(parents=True)
        for name in ("tavlo-headless", "WinSparkle.so"):
            shutil.copy2(BIN_DIR / name, self.folder / name)
        self.tmp = self.profile.root / "tmp"
        self.tmp.mkdir()
        self.ran = self.profile.root / "installer-ran"

    def installer(self, version: str) -> bytes:
        """A stand-in installer that records its version, its own path and its arguments."""
        return (f"#!/bin/sh\nprintf '%s\\n' {version} \"$0\" \"$@\" > '{self.ran}.part'\n"
                f"mv '{self.ran}.part' '{self.ran}'\n").encode()

    def publish(self, version=None, padding=b"", **options) -> str:
        """Publishes the stand-in installer of a version, by default the next after the application's."""
        version = version or newer_version()
        return self.service.publish_update(version, self.installer(version) + padding, **options)

    def start(self, feed_url=None, **env) -> InstalledHeadless:
        env = self.profile.env(TAVLO_UPDATE_FEED_URL=feed_url or self.service.update_feed_url,
                               TAVLO_UPDATE_PUBLIC_KEY=self.service.update_public_key,
                               TAVLO_EXTRA_CA_FILE=self.service.ca_file, **{"TMPDIR": str(self.tmp), **env})
        harness = self.ended_at_cleanup(InstalledHeadless(self.folder, env, ("--setup",)))
        self.errors = []
        self.error_reader = threading.Thread(target=lambda: self.errors.extend(harness.process.stderr), daemon=True)
        self.error_reader.start()
        return harness

    def wait_for_errors(self, count: int):
        deadline = time.monotonic() + 30
        while len(self.errors) < count:
            self.assertLess(time.monotonic(), deadline, f"fewer than {count} errors: {self.errors}")
            time.sleep(0.05)

    def finish(self, harness: InstalledHeadless) -> str:
        """Ends the input, expects exit code 0 and gives what the program wrote to standard error."""
        harness.process.stdin.close()
        self.assertEqual(harness.process.wait(timeout=60), 0)
        self.error_reader.join(timeout=10)
        return "".join(self.errors)

    def installed_record(self, harness: InstalledHeadless) -> list:
        """Lets the update be found and installed, and gives what the stand-in installer recorded: its
        version, its own path and its arguments."""
        self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
        harness.wait_event("found")
        harness.wait_event("restarting")
        self.assertEqual(self.finish(harness), "")
        for _ in range(500):
            if self.ran.exists():
                break
            time.sleep(0.01)
        return self.ran.read_text().splitlines()

    def feed_requests(self) -> int:
        return len(self.service.requests(UPDATE_FEED_PATH))

    def wait_for_feed_requests(self, count: int):
        deadline = time.monotonic() + 30
        while self.feed_requests() < count:
            self.assertLess(time.monotonic(), deadline, f"the feed was not asked for {count} times")
            time.sleep(0.05)

    def downloads(self) -> list:
        return [r.path for r in self.service.requests() if r.path.startswith(UPDATE_FILES_PATH)]

    def wait_until_gate_is_free(self, harness: InstalledHeadless):
        """A background check that may install holds the gate until it ends; a save shows when it has."""
        deadline = time.monotonic() + 30
        while (answer := harness.call("save_settings", {"settings": SETTINGS})).get("error") == GATE_REFUSAL:
            self.assertLess(time.monotonic(), deadline, "the check never ended")
            time.sleep(0.05)
        self.assertIsNone(answer["ok"])

    def test_nothing_newer_for_this_platform_is_no_update(self):
        self.publish(TAVLO_VERSION)
        self.publish(older_version())
        self.publish(next_major_version(), os="macos")
        harness = self.start()
        # With the library beside the program a save is answered with success.
        self.assertIsNone(harness.call("save_settings", {"settings": SETTINGS})["ok"])
        self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
        self.wait_for_feed_requests(1)
        self.wait_until_gate_is_free(harness)
        self.assertIsNone(harness.call("check_for_updates")["ok"])
        self.wait_for_feed_requests(2)
        self.assertEqual(harness.call("get_tavlo_update_status")["ok"], "idle")
        self.assertEqual(self.finish(harness), "")
        self.assertEqual(harness.events, [])
        self.assertEqual(self.downloads(), [])
        self.assertFalse(self.ran.exists())
        self.assertEqual(self.service.problems(), [])

    def test_newest_release_is_verified_installed_and_the_application_closes(self):
        # The newest by number, not as text.
        newest = next_major_version(10)
        for version in (newer_version(), newest, next_major_version(9, 4)):
            self.publish(version, arguments="/SILENT /SUPPRESSMSGBOXES" if version == newest else None)
        harness = self.start()
        version, path, *arguments = self.installed_record(harness)
        self.assertEqual((version, arguments), (newest, ["/SILENT", "/SUPPRESSMSGBOXES"]))
        # Downloaded into a folder of its own that only the user can enter.
        installer = Path(path)
        self.assertEqual(installer.name, f"VelsaTavloSetup-{newest}.exe")
        self.assertEqual(installer.parent.parent, self.tmp)
        self.assertEqual(stat.S_IMODE(installer.parent.stat().st_mode), 0o700)
        self.assertEqual(self.downloads(), [f"{UPDATE_FILES_PATH}VelsaTavloSetup-{newest}.exe"])
        self.assertEqual(self.service.problems(), [])

    def test_an_update_that_fails_its_checks_never_runs(self):
        cases = [
            ("tampered after signing", {"tampered": True}, "signature does not match"),
            ("longer than the feed says", {"length": 20}, "longer than the feed says"),
            ("shorter than the feed says", {"length": 4096}, "has "),
            # Refused before a byte is asked for: a feed may declare any length.
            ("declared longer than any update may be", {"length": 10**12},
             f"declares {10**12} bytes for the update, more than the 536870912 bytes an update may have"),
        ]
        for name, fault, message in cases:
            with self.subTest(name):
                self.service.clear()
                self.ran.unlink(missing_ok=True)
                self.publish(**fault)
                harness = self.start()
                self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
                harness.wait_event("found")
                harness.wait_event("idle")
                self.wait_until_gate_is_free(harness)
                self.assertIn(message, self.finish(harness))
                self.assertEqual([e["payload"] for e in harness.events], ["found", "idle"])
                self.assertFalse(self.ran.exists())
                self.assertEqual(list(self.tmp.iterdir()), [], "the refused download is removed")
                if fault.get("length", 0) > 1 << 29:
                    self.assertEqual(self.downloads(), [])

    def test_a_feed_that_cannot_be_read_is_one_error_and_no_retry(self):
        cases = [
            ("unreachable", "https://127.0.0.1:1" + UPDATE_FEED_PATH, None, "127.0.0.1"),
            ("server error", None, {"status": 503}, "answered HTTP 503"),
            ("not a feed", None, {"body": "<html><body>maintenance</body></html>"}, "not an RSS channel"),
            ("not XML", None, {"body": "<rss><channel><item>"}, "not well-formed"),
            ("slow head", None, {"delay": 3}, None),
        ]
        for name, url, fault, message in cases:
            with self.subTest(name):
                self.service.clear()
                self.publish()
                if fault:
                    self.service.add_fault("GET", UPDATE_FEED_PATH, **fault)
                harness = self.start(url, TAVLO_CONNECT_TIMEOUT_MS="2000")
                self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
                if name == "slow head":
                    # Cleanup stops a check in flight: the program ends without waiting for the answer.
                    self.wait_for_feed_requests(1)
                    self.assertEqual(self.finish(harness), "")
                    continue
                self.wait_for_errors(1)
                self.wait_until_gate_is_free(harness)
                # The manual check is started (no rejection to show) and fails the same way.
                self.assertIsNone(harness.call("check_for_updates")["ok"])
                self.wait_for_errors(2)
                # The ticks go on, and no further check follows the failures.
                time.sleep(2.5)
                self.assertEqual(harness.call("get_tavlo_update_status")["ok"], "idle")
                errors = self.finish(harness)
                self.assertEqual(errors.count("update library: "), 2, errors)
                self.assertIn(message, errors)
                self.assertEqual(harness.events, [])
                self.assertEqual(self.feed_requests(), 0 if url else 2)
                self.assertFalse(self.ran.exists())

    def test_a_shared_temporary_folder_is_never_used_for_the_download(self):
        # Anyone may add, rename and remove entries of a temporary folder without the sticky bit.
        self.tmp.chmod(0o777)
        cache = self.profile.root / "cache"
        self.publish()
        seen, done = [], threading.Event()

        def attacker():
            # Another user's program: waits for a download to show up in the shared folder.
            while not done.is_set():
                # A sanitizer build's runtime keeps its own file there; it is not the library's.
                seen.extend(p.name for p in self.tmp.iterdir() if not p.name.startswith("tsan."))
                time.sleep(0.005)

        watcher = threading.Thread(target=attacker, daemon=True)
        watcher.start()
        harness = self.start(XDG_CACHE_HOME=str(cache))
        self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
        harness.wait_event("found")
        harness.wait_event("restarting")
        self.assertEqual(self.finish(harness), "")
        done.set()
        watcher.join(timeout=10)
        for _ in range(500):
            if self.ran.exists():
                break
            time.sleep(0.01)
        version, path, *_ = self.ran.read_text().splitlines()
        self.assertEqual(version, newer_version())
        # The download went into the user's own cache folder, in a folder only the user can enter.
        folder = Path(path).parent
        self.assertEqual(folder.parent, cache / "velsa-tavlo-updates")
        self.assertEqual(stat.S_IMODE(folder.stat().st_mode), 0o700)
        self.assertEqual(seen, [])

    def test_a_temporary_folder_no_folder_can_be_made_in_is_passed_over_for_the_cache(self):
        # A TMPDIR that only the system may change: guarded, but no folder can be made in it (for root,
        # who may write anywhere else, a folder of the kernel's).
        if os.geteuid() == 0:
            protected = Path("/proc")
        else:
            protected = self.tmp
            protected.chmod(0o555)
            self.addCleanup(protected.chmod, 0o755)
        # The cache folder does not exist yet: it is made, only the user's own, folders above included.
        cache = self.profile.root / "fresh" / "cache"
        self.publish()
        harness = self.start(XDG_CACHE_HOME=str(cache), TMPDIR=str(protected))
        folder = Path(self.installed_record(harness)[1]).parent
        self.assertEqual(folder.parent, cache / "velsa-tavlo-updates")
        for made in (folder, cache / "velsa-tavlo-updates", cache):
            self.assertEqual(stat.S_IMODE(made.stat().st_mode), 0o700, made)

    def test_a_cache_folder_is_never_made_where_it_would_be_refused(self):
        # Both the temporary folder and the folder above the cache folder are shared.
        self.tmp.chmod(0o777)
        shared = self.profile.root / "shared"
        shared.mkdir()
        shared.chmod(0o777)
        self.publish()
        harness = self.start(XDG_CACHE_HOME=str(shared / "cache"))
        self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
        harness.wait_event("found")
        harness.wait_event("idle")
        self.wait_until_gate_is_free(harness)
        self.assertIn("neither the temporary folder nor the cache folder is private", self.finish(harness))
        self.assertEqual(list(shared.iterdir()), [])
        self.assertFalse(self.ran.exists())

    def test_a_trickling_download_ends_at_its_time_limit_and_frees_the_gate(self):
        path = self.publish(padding=b"#" * 2000)
        # Two bytes a second: far too slow for the two-second limit set below.
        self.service.add_fault("GET", path, body_delay=1.0, chunk=2)
        harness = self.start(TAVLO_UPDATE_DOWNLOAD_LIMIT_MS="2000")
        self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
        harness.wait_event("found")
        harness.wait_event("idle")
        self.wait_until_gate_is_free(harness)
        self.assertIn("did not finish within its time limit of 2 s", self.finish(harness))
        self.assertFalse(self.ran.exists())
        self.assertEqual(list(self.tmp.iterdir()), [])

    def test_download_folders_of_earlier_runs_are_removed_at_start_and_nothing_else(self):
        outside = self.profile.root / "outside"
        (outside / "inner").mkdir(parents=True)
        (outside / "keep.txt").write_text("mine")
        old = self.tmp / "tavlo-update-a1b2c3"
        old.mkdir()
        (old / "VelsaTavloSetup-1.6.13.exe").write_bytes(b"left over")
        (old / "link-to-outside").symlink_to(outside)
        (self.tmp / "tavlo-update-link").symlink_to(outside / "inner")
        (self.tmp / "tavlo-update-file").write_text("not a folder")
        (self.tmp / "other").mkdir()
        (self.tmp / "tavlo-update-notes-of-mine").mkdir()
        self.publish(older_version())
        harness = self.start()
        self.assertIsNone(harness.call("set_update_activity", {"busy": False})["ok"])
        # The library clears the folders before its first check.
        self.wait_for_feed_requests(1)
        self.wait_until_gate_is_free(harness)
        self.assertEqual(self.finish(harness), "")
        self.assertEqual(sorted(p.name for p in self.tmp.iterdir()),
                         ["other", "tavlo-update-file", "tavlo-update-link", "tavlo-update-notes-of-mine"])
        self.assertEqual((outside / "keep.txt").read_text(), "mine")
        self.assertTrue((outside / "inner").is_dir())


if __name__ == "__main__":
    unittest.main()
