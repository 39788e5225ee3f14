"""State files in a real profile: files that are not regular files or are too long, and the temporary
files that unfinished saves leave behind."""

import json
import os
import subprocess
import time
import unittest

from harness import BIN_DIR, SOURCE_DIR, ProfileTestCase, run_lines
from test_device_id import has_dev_overrides

MIB = 1024 * 1024
# Nothing listens on port 1 of the loopback address: every fetch fails at once.
UNREACHABLE = "https://127.0.0.1:1/v1"
STORED_ID = "c3d4e5f6-a7b8-1c9d-8e0f-112233445566"
PROBE = BIN_DIR / "tavlo_secure_store_probe"


def plant_fifo(path):
    os.mkfifo(path)


def plant_zero_link(path):
    os.symlink("/dev/zero", path)


def padded(content: bytes, size: int) -> bytes:
    """The content followed by blanks up to `size` bytes: as valid as the content itself."""
    return content + b" " * (size - len(content))


class StateFileReadTest(ProfileTestCase):
    """The settings file, the older XML settings file, the catalogue cache and the device file: one that
    is not a regular file or is too long counts as a file that cannot be read, so its command answers at
    once with what it gives for a missing file, and a file up to the bound still counts."""

    def settings_language(self):
        code, out, stderr = run_lines(self.profile.env(), ['{"id":1,"cmd":"get_settings","args":{}}'], timeout=30)
        self.assertEqual(code, 0, stderr)
        return out[0]["ok"]["language"]

    def cached_talvek_version(self):
        code, out, stderr = run_lines(self.profile.env(TAVLO_SERVICE_BASE_URL=UNREACHABLE),
                                      ['{"id":1,"cmd":"get_products","args":{}}'], timeout=30)
        self.assertEqual(code, 0, stderr)
        return next(view["version"] for view in out[0]["ok"] if view["id"] == "velsa.talvek")

    def device_id(self):
        result = subprocess.run([str(PROBE)], input='{"op":"device-id"}\n', capture_output=True, text=True,
                                env=self.profile.env(), timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)["ok"]

    def state_files(self):
        """Per state file: its path, its bound, content that is read when it can be, the call that shows
        what was read, and what that call gives when the file is read and when it is not."""
        catalogue = json.loads((SOURCE_DIR / "src" / "catalog" / "builtin_catalogue.json").read_text())
        for entry in catalogue["products"]:
            entry["version"] = "9.9.9"
            for release in entry["platforms"].values():
                release["version"] = "9.9.9"
        files = [
            ("settings file", self.profile.settings_file, MIB, b'{"schema":3,"language":"de"}',
             self.settings_language, "de", "en"),
            ("older settings file", self.profile.legacy_settings_file, MIB,
             b'<PROPERTIES><VALUE name="language" val="es"/></PROPERTIES>', self.settings_language, "es", "en"),
            ("catalogue cache", self.profile.tavlo_dir / "catalog-cache.json", 64 * MIB,
             json.dumps(catalogue).encode(), self.cached_talvek_version, "9.9.9", "1.5.0"),
        ]
        # The probe keeps the identifier in the profile's file store only in development builds.
        if has_dev_overrides():
            files.append(("device file", self.profile.tavlo_dir / "device.json", MIB,
                          json.dumps({"schema": 1, "deviceId": STORED_ID}).encode(), self.device_id, STORED_ID, None))
        return files

    def check(self, observe, expected):
        got = observe()
        if expected is None:
            # A new identifier: anything but the stored one.
            self.assertNotEqual(got, STORED_ID)
        else:
            self.assertEqual(got, expected)

    def reset(self, paths):
        """No state file of an earlier case, no identifier in the secure store."""
        for path in [*paths, self.profile.secure_dir / "tavlo.device-id.v1"]:
            if path.is_symlink() or path.exists():
                path.unlink()

    def test_non_regular_and_over_long_files_count_as_unreadable(self):
        files = self.state_files()
        paths = [entry[1] for entry in files]
        for name, path, bound, content, observe, when_read, when_not in files:
            path.parent.mkdir(parents=True, exist_ok=True)
            cases = [
                ("content of exactly the bound", lambda p: p.write_bytes(padded(content, bound)), when_read),
                ("one byte beyond the bound", lambda p: p.write_bytes(padded(content, bound + 1)), when_not),
                ("FIFO without a writer", plant_fifo, when_not),
                ("link to /dev/zero", plant_zero_link, when_not),
            ]
            for case, plant, expected in cases:
                with self.subTest(file=name, case=case):
                    self.reset(paths)
                    plant(path)
                    self.check(observe, expected)

    def test_an_uninstall_is_not_held_up_by_a_fifo_cache_or_settings_file(self):
        self.profile.tavlo_dir.mkdir(parents=True)
        os.mkfifo(self.profile.tavlo_dir / "catalog-cache.json")
        os.mkfifo(self.profile.settings_file)
        line = json.dumps({"id": 1, "cmd": "uninstall_product",
                           "args": {"productId": "velsa.talvek", "removeEverything": False}})
        code, out, stderr = run_lines(self.profile.env(), [line], timeout=30)
        self.assertEqual(code, 0, stderr)
        self.assertEqual(out[-1], {"id": 1, "ok": {"productId": "velsa.talvek", "state": "available", "version": None}})


class LeftoverTest(ProfileTestCase):
    def test_start_up_removes_only_old_temporary_files_of_the_atomic_writer(self):
        credentials = self.profile.local / "Velsa Audio" / "Archive Credentials"
        creative = self.profile.local / "Velsa Audio" / "Talvek"
        for folder in (self.profile.tavlo_dir, credentials, creative):
            folder.mkdir(parents=True)
        an_hour_ago = time.time() - 3600
        leftovers = [self.profile.tavlo_dir / ".tmpAb3xYz", self.profile.tavlo_dir / ".tmp000000",
                     credentials / ".tmpQwErTy"]
        kept = [self.profile.tavlo_dir / name for name in
                (".tmpAb3xY", ".tmpAb3xYz0", ".tmpAb-xYz", ".tmpAb3xY\u00e9", "x.tmpAb3xYz", ".TMPAb3xYz",
                 "settings.v2.json")] + [creative / ".tmpAb3xYz"]
        for path in leftovers + kept:
            path.write_bytes(b"{}")
            os.utime(path, (an_hour_ago, an_hour_ago))
        # A save under way in another process, a folder and a link of the same name form.
        fresh = self.profile.tavlo_dir / ".tmpFresh1"
        fresh.write_bytes(b"{}")
        folder = credentials / ".tmpFolder"
        folder.mkdir()
        link = credentials / ".tmpLinked"
        link.symlink_to(self.profile.settings_file)
        for path in (folder, link):
            os.utime(path, (an_hour_ago, an_hour_ago), follow_symlinks=False)

        code, out, stderr = run_lines(self.profile.env(), [], args=("--setup",), timeout=60)
        self.assertEqual(code, 0, stderr)
        self.assertEqual([path for path in leftovers if path.exists()], [])
        self.assertEqual([path for path in kept + [fresh, folder, link] if not os.path.lexists(path)], [])


if __name__ == "__main__":
    unittest.main()
