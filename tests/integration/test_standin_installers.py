"""The stand-in installers: exact sizes and recorded digests, the bundle they install, and detection of
that bundle through the version helper and the product list."""

import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness import BIN_DIR, SOURCE_DIR, ProfileTestCase

sys.path.insert(0, str(SOURCE_DIR / "tools"))
import make_standin_installers as standin  # noqa: E402

ARGUMENTS = ["/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/COMPONENTS=plugin", "/ALLUSERS"]
PE_VERSION = BIN_DIR / "tavlo-pe-version"


def pe_version(path) -> subprocess.CompletedProcess:
    return subprocess.run([str(PE_VERSION), "--", str(path)], capture_output=True, timeout=30)


class TempFolderTestCase(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tavlo-standin-")
        self.root = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()


class StandinInstallersTest(TempFolderTestCase):
    def test_every_release_has_its_size_and_the_digest_of_the_builtin_catalogue(self):
        catalogue = json.loads((SOURCE_DIR / "src" / "catalog" / "builtin_catalogue.json").read_text())
        recorded = {release["filename"]: (release["size"], release["sha256"])
                    for product in catalogue["products"] for release in product["platforms"].values()}
        self.assertEqual(len(standin.RELEASES), 10)
        for release in standin.RELEASES:
            with self.subTest(release=release.filename):
                path = self.root / release.filename
                digest = standin.build_installer(path, release)
                self.assertEqual(path.stat().st_size, release.size)
                self.assertEqual(hashlib.sha256(path.read_bytes()).hexdigest(), digest)
                self.assertEqual(recorded[release.filename], (release.size, digest))
                # The same release gives the same bytes every time.
                self.assertEqual(standin.build_installer(self.root / "again", release), digest)

    def test_installer_writes_the_bundle_into_the_folder_after_dir(self):
        target = self.root / "Common Files" / "VST3"
        for release in (r for r in standin.RELEASES if r.platform == standin.WINDOWS):
            with self.subTest(release=release.filename):
                installer = self.root / release.filename
                standin.build_installer(installer, release)
                result = subprocess.run([str(installer), *ARGUMENTS, f"/DIR={target}"], capture_output=True,
                                        stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                plugin = target / f"{release.folder_name}.vst3" / "Contents" / "x86_64-win" / f"{release.folder_name}.vst3"
                self.assertTrue(plugin.is_file())
                found = pe_version(plugin)
                self.assertEqual(found.returncode, 0, found.stderr)
                self.assertEqual(found.stdout.decode(), ".".join(map(str, standin.version_parts(release.version))) + "\n")

    def test_installer_refuses_other_command_lines(self):
        release = standin.find_release("velsa.talvek")
        installer = self.root / release.filename
        standin.build_installer(installer, release)
        for arguments in ([], [*ARGUMENTS], [*ARGUMENTS, "/DIR="], [*ARGUMENTS[1:], "/VERYSILENT", f"/DIR={self.root}"],
                          [*ARGUMENTS, f"/DIR={self.root}", "/EXTRA"], [*ARGUMENTS, f"{self.root}"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run([str(installer), *arguments], capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertTrue(result.stderr.strip())
        self.assertFalse((self.root / "Talvek.vst3").exists())

    def test_scripted_failure_and_benchmark_size(self):
        release = standin.find_release("velsa.gendal")
        failing = self.root / "failing.exe"
        standin.build_installer(failing, release, fail_with="Setup could not write to the disk.")
        result = subprocess.run([str(failing), *ARGUMENTS, f"/DIR={self.root}"], capture_output=True, timeout=60)
        self.assertEqual((result.returncode, result.stderr), (1, b"Setup could not write to the disk.\n"))

        cli = [sys.executable, str(SOURCE_DIR / "tools" / "make_standin_installers.py")]
        out = subprocess.run([*cli, "--size", "20000000", "--product", "velsa.gendal", str(self.root / "bench")],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        written = self.root / "bench" / release.filename
        self.assertEqual(written.stat().st_size, 20000000)
        self.assertEqual(out.stdout.split(), [release.filename, "20000000", hashlib.sha256(written.read_bytes()).hexdigest()])
        too_small = subprocess.run([*cli, "--size", "100", str(self.root / "small")], capture_output=True, timeout=60)
        self.assertEqual(too_small.returncode, 2)


class VersionHelperTest(TempFolderTestCase):
    def helper_on(self, data: bytes) -> subprocess.CompletedProcess:
        path = self.root / "plugin.vst3"
        path.write_bytes(data)
        return pe_version(path)

    def test_product_version_strings(self):
        release = standin.find_release("velsa.ruspo")
        for text in ("1.5.0.0", "", "2.0 beta β"):
            with self.subTest(text=text):
                result = self.helper_on(standin.build_plugin_dll(release, product_version=text))
                self.assertEqual((result.returncode, result.stdout.decode()), (0, text + "\n"))

    def test_no_version_resource_or_no_pe_image(self):
        for data in (standin.build_pe_dll(None), b"", b"MZ", b"#!/bin/sh\nexit 0\n", bytes(4096)):
            with self.subTest(data=data[:8]):
                result = self.helper_on(data)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
        self.assertEqual(pe_version(self.root).returncode, 2)
        self.assertEqual(pe_version(self.root / "missing").returncode, 2)

    def test_only_regular_files_are_read(self):
        # A FIFO would keep the helper (and the product list waiting for it) blocked for ever, and a
        # link to an endless device would be read without end.
        fifo = self.root / "fifo.vst3"
        os.mkfifo(fifo)
        endless = self.root / "endless.vst3"
        endless.symlink_to("/dev/zero")
        for path in (fifo, endless):
            with self.subTest(path=path.name):
                self.assertEqual(pe_version(path).returncode, 2)

    def test_a_huge_plugin_file_is_read_only_where_the_version_lies(self):
        # 1 GiB, sparse here: the helper reads the headers and the resource section, not the file.
        dll = standin.build_plugin_dll(standin.find_release("velsa.ruspo"))
        small = self.helper_on(dll)
        huge = self.root / "huge.vst3"
        with open(huge, "wb") as file:
            file.write(dll)
            file.truncate(1 << 30)
        helper = subprocess.Popen([str(PE_VERSION), "--", str(huge)], stdout=subprocess.PIPE)
        output = helper.stdout.read()
        helper.stdout.close()
        _, status, usage = os.wait4(helper.pid, 0)
        helper.returncode = os.waitstatus_to_exitcode(status)
        self.assertEqual((helper.returncode, output), (0, small.stdout))
        self.assertLess(usage.ru_maxrss * 1024, 256 << 20)

    def test_damaged_images_never_crash_the_helper(self):
        dll = standin.build_plugin_dll(standin.find_release("velsa.talvek"))
        damaged = [dll[:length] for length in range(0, len(dll), 7)]
        # Every header field and resource offset set to a large value, one at a time.
        for offset in range(0, len(dll) - 4, 4):
            damaged.append(dll[:offset] + b"\xff\xff\xff\x7f" + dll[offset + 4:])
        for data in damaged:
            result = self.helper_on(data)
            self.assertIn(result.returncode, (0, 1), data.hex())


class DetectionThroughProductListTest(ProfileTestCase):
    def test_installed_bundle_shows_its_version(self):
        release = standin.find_release("velsa.talvek")
        installer = self.profile.root / release.filename
        standin.build_installer(installer, release)
        subprocess.run([str(installer), *ARGUMENTS, f"/DIR={self.profile.vst3_dir}"], check=True, timeout=60)
        # No service answers here: the list comes from the built-in copy, with detection for each product.
        harness = self.headless(TAVLO_SERVICE_BASE_URL="https://127.0.0.1:9/v1")
        answer = harness.call("get_products", {})
        harness.close()
        if answer.get("error") == "Command get_products not found":
            self.skipTest("get_products is not in this build's command table")
        products = {product["id"]: product for product in answer["ok"]}
        talvek = products["velsa.talvek"]
        self.assertEqual((talvek["installedFormats"], talvek["version"], talvek["state"]),
                         (["VST3"], "1.5.0", "installed"))

    def test_every_product_shows_its_own_detection_in_catalogue_order(self):
        # The detections run side by side; each view must still carry its own product's version.
        expected = {}
        for index, release in enumerate(r for r in standin.RELEASES if r.platform == standin.WINDOWS):
            plugin = (self.profile.vst3_dir / f"{release.folder_name}.vst3" / "Contents" / "x86_64-win"
                      / f"{release.folder_name}.vst3")
            plugin.parent.mkdir(parents=True)
            plugin.write_bytes(standin.build_plugin_dll(release, product_version=f"7.{index}.1.0"))
            expected[release.product_id] = f"7.{index}.1"
        harness = self.headless(TAVLO_SERVICE_BASE_URL="https://127.0.0.1:9/v1")
        answers = [harness.call("get_products", {}) for _ in range(2)]
        harness.close()
        for answer in answers:
            views = answer["ok"]
            self.assertEqual([view["id"] for view in views], sorted(expected))
            self.assertEqual({view["id"]: view["version"] for view in views}, expected)
            self.assertTrue(all(view["installedFormats"] == ["VST3"] for view in views))


if __name__ == "__main__":
    unittest.main()
