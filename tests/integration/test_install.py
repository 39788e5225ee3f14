"""install_product and uninstall_product through tavlo-headless against the stand-in service.

Each test checks the exact stream of tavlo-operation events and answers, and what is left on disk.
Runs of "downloading" events are checked (rising, ending at 0.72 when the body was whole) and then
counted as one step, since their number follows the network's chunking.
"""

import copy
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness import BIN_DIR, SOURCE_DIR, ProfileTestCase

sys.path.insert(0, str(SOURCE_DIR / "tests" / "service"))
sys.path.insert(0, str(SOURCE_DIR / "tools"))
import make_standin_installers as standin  # noqa: E402
from standin_service import StandinService, builtin_catalogue  # noqa: E402

TALVEK = "velsa.talvek"
MAX_INSTALLER_SIZE = 536_870_912
DOWNLOAD_GLOB = "/v1/downloads/*"
AUTHORISE = "/v1/downloads/authorise"

STEPS = {
    "queued": (0.0, "Waiting in install queue"),
    "authorising": (0.03, "Authorising download"),
    "verifying": (0.76, "Verifying SHA-256"),
    "installing": (0.82, "Installing selected formats"),
    "uninstalling": (0.35, "Removing plug-in formats"),
}
DOWNLOADING = "Downloading verified installer"


def ev(product, phase, message=None):
    """One expected event; fixed steps take their progress and text from the phase table."""
    if phase in STEPS:
        progress, text = STEPS[phase]
        return ("event", product, phase, progress, text)
    if phase == "downloading":
        return ("event", product, phase, "rising", DOWNLOADING)
    return ("event", product, phase, 1.0 if phase == "completed" else 0.0, message)


def installed_stream(product, name):
    return [ev(product, p) for p in ("queued", "authorising", "downloading", "verifying", "installing")] + [
        ev(product, "completed", f"{name} installed")]


def failed_after(product, phases, text):
    return [ev(product, p) for p in ("queued", *phases)] + [ev(product, "failed", text)]


def windows_release(catalogue, product=TALVEK):
    return next(p for p in catalogue["products"] if p["id"] == product)["platforms"]["windows-x64"]


class InstallTestCase(ProfileTestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = StandinService()
        cls._files = tempfile.TemporaryDirectory(prefix="tavlo-installers-")
        cls.files = Path(cls._files.name)

    @classmethod
    def tearDownClass(cls):
        cls.service.close()
        cls._files.cleanup()

    def setUp(self):
        super().setUp()
        self.service.clear()
        self.service.catalogue = builtin_catalogue()

    # Driving the harness.

    def env(self, **extra):
        return dict(TAVLO_SERVICE_BASE_URL=self.service.base_url, TAVLO_EXTRA_CA_FILE=self.service.ca_file,
                    **getattr(self, "client_env", {}), **extra)

    def run_calls(self, *calls, timeout=120):
        """Sends every call at once, waits for every answer; gives the normalised transcript."""
        harness = self.headless(**self.env())
        waiting = {harness.send(cmd, args) for cmd, args in calls}
        # Queued operations may answer in any order, so every answer line is taken as it comes.
        while waiting:
            message = harness.lines.get(timeout=timeout)
            waiting.discard(message.get("id"))
        self.assertEqual(harness.close(), 0)
        return self.normalise(harness.transcript)

    def normalise(self, transcript):
        out = []
        for line in transcript:
            if "event" not in line:
                out.append(("ok", line["ok"]) if "ok" in line else ("error", line["error"]))
                continue
            self.assertEqual(line["event"], "tavlo-operation")
            p = line["payload"]
            self.assertEqual(list(p), ["productId", "phase", "progress", "message"])
            self.assertIsInstance(p["progress"], float)
            if p["phase"] != "downloading":
                out.append(("event", p["productId"], p["phase"], p["progress"], p["message"]))
                continue
            self.assertEqual(p["message"], DOWNLOADING)
            previous = out[-1] if out else None
            if previous and previous[2] == "downloading" and previous[1] == p["productId"]:
                self.assertGreater(p["progress"], self._last_progress)
            else:
                out.append(ev(p["productId"], "downloading"))
            self.assertTrue(0.06 < p["progress"] <= 0.72, p["progress"])
            self._last_progress = p["progress"]
            if out[-1][2] == "downloading":
                self._download_end = p["progress"]
        return out

    def install(self, product=TALVEK):
        return self.run_calls(("install_product", {"productId": product}))

    def uninstall(self, product=TALVEK, remove_everything=False):
        return self.run_calls(("uninstall_product", {"productId": product, "removeEverything": remove_everything}))

    # Catalogue and installers.

    def use_catalogue(self, catalogue):
        """The service's catalogue and the application's cache file, which installs read."""
        self.service.catalogue = catalogue
        self.profile.tavlo_dir.mkdir(parents=True, exist_ok=True)
        (self.profile.tavlo_dir / "catalog-cache.json").write_text(json.dumps(catalogue), encoding="utf-8")

    def builtin_installer(self, product=TALVEK) -> bytes:
        release = standin.find_release(product)
        path = self.files / release.filename
        if not path.exists():
            standin.build_installer(path, release)
        return path.read_bytes()

    def serve_talvek_installer(self, data: bytes, filename=None):
        """A catalogue whose TALVEK release is these bytes under this file name, served by the service."""
        catalogue = copy.deepcopy(builtin_catalogue())
        release = windows_release(catalogue)
        if filename:
            release["filename"] = filename
        release["size"] = len(data)
        release["sha256"] = __import__("hashlib").sha256(data).hexdigest()
        self.use_catalogue(catalogue)
        self.service.register_download(f"/downloads/{TALVEK}/{release['version']}/{release['filename']}", data)
        return release

    # Disk.

    @property
    def downloads(self) -> Path:
        return self.profile.tavlo_dir / "Downloads"

    def download_files(self):
        return sorted(p.name for p in self.downloads.iterdir()) if self.downloads.exists() else []

    def bundle(self, name="Talvek", folder=None) -> Path:
        return (folder or self.profile.vst3_dir) / f"{name}.vst3"

    def plugin_file(self, name="Talvek", folder=None) -> Path:
        return self.bundle(name, folder) / "Contents" / "x86_64-win" / f"{name}.vst3"

    def authorisations(self):
        return self.service.requests(AUTHORISE)

    def put_bundle(self, folder=None):
        self.plugin_file(folder=folder).parent.mkdir(parents=True)
        self.plugin_file(folder=folder).write_bytes(standin.build_plugin_dll(standin.find_release(TALVEK)))

    def runs(self, transcript):
        """The steps after "queued" of each product, checking that operations never overlap: the
        steps of one product form one unbroken run (a "queued" may come at any time)."""
        steps = [e for e in transcript if e[0] == "event" and e[2] != "queued"]
        runs = {}
        for index, step in enumerate(steps):
            if index and steps[index - 1][1] != step[1]:
                self.assertNotIn(step[1], runs, "operations overlapped")
            runs.setdefault(step[1], []).append(step)
        return runs

    @staticmethod
    def answers(transcript):
        """The answers in product order (an answer may trail the next operation's first steps)."""
        return sorted((e for e in transcript if e[0] != "event"), key=lambda e: e[1]["productId"])


class InstallPaths(InstallTestCase):
    def test_installs_updates_and_repairs_talvek(self):
        transcript = self.install()
        self.assertEqual(transcript, installed_stream(TALVEK, "TALVEK") + [
            ("ok", {"productId": TALVEK, "state": "installed", "version": "1.5.0"})])
        self.assertEqual(self._download_end, 0.72)
        self.assertTrue(self.plugin_file().is_file())
        self.assertEqual(self.download_files(), [])
        self.assertEqual(self.service.problems(), [])
        [authorisation] = self.authorisations()
        body = authorisation.json()
        self.assertEqual(list(body), ["deviceId", "platform", "product", "schema"])
        self.assertEqual((body["platform"], body["product"], body["schema"]), ("windows-x64", TALVEK, 1))
        [download] = [r for r in self.service.requests() if r.path.startswith("/v1/downloads/velsa")]
        self.assertTrue(download.headers["authorization"].startswith("Bearer "))

        # Update: an older plug-in file is replaced by the release's.
        release = standin.find_release(TALVEK)
        old = standin.build_plugin_dll(release, product_version="1.4.0.0")
        self.plugin_file().write_bytes(old)
        self.assertEqual(self.install()[-1], ("ok", {"productId": TALVEK, "state": "installed", "version": "1.5.0"}))
        self.assertEqual(self.plugin_file().read_bytes(), standin.build_plugin_dll(release))

        # Repair: a bundle without its plug-in file is completed.
        self.plugin_file().unlink()
        self.assertEqual(self.install()[-1], ("ok", {"productId": TALVEK, "state": "installed", "version": "1.5.0"}))
        self.assertTrue(self.plugin_file().is_file())
        # Every install asked for its own authorisation.
        self.assertEqual(len(self.authorisations()), 3)

    def test_installer_name_with_blanks_is_requested_percent_encoded(self):
        # The service path holds the catalogue's file name; its blanks go out as "%20".
        release = standin.find_release(TALVEK)
        installer = self.service._installer_bytes(f"/downloads/{TALVEK}/{release.version}/{release.filename}")
        catalogue = builtin_catalogue()
        windows_release(catalogue)["filename"] = "Talvek 1.5.0 Windows.exe"
        self.use_catalogue(catalogue)
        self.service.register_download(f"/downloads/{TALVEK}/{release.version}/Talvek 1.5.0 Windows.exe", installer)
        self.assertEqual(self.install()[-1], ("ok", {"productId": TALVEK, "state": "installed", "version": "1.5.0"}))
        self.assertEqual([r.path for r in self.service.requests() if r.method == "GET" and "/downloads/" in r.path],
                         [f"/v1/downloads/{TALVEK}/{release.version}/Talvek%201.5.0%20Windows.exe"])
        self.assertEqual(self.service.problems(), [])

    def test_five_products_install_one_after_another_and_uninstall(self):
        products = [("velsa.gendal", "GENDAL", "Gendal", "0.1.0"), ("velsa.pomenta", "POMENTA", "POMENTA", "0.3.2"),
                    ("velsa.ruspo", "RUSPO", "RUSPO", "0.1.2"), ("velsa.talvek", "TALVEK", "Talvek", "1.5.0"),
                    ("velsa.virdona", "VIRDONA", "Virdona", "0.3.1")]
        transcript = self.run_calls(*[("install_product", {"productId": p}) for p, *_ in products])
        # Every call is queued at once; each runs only after the one before has ended.
        queued = [e for e in transcript if e[0] == "event" and e[2] == "queued"]
        self.assertEqual(len(queued), 5)
        self.assertEqual(self.runs(transcript), {p: installed_stream(p, n)[1:] for p, n, _, _ in products})
        # They run in the order the calls were sent.
        started = [e[1] for e in transcript if e[0] == "event" and e[2] == "authorising"]
        self.assertEqual(started, [p for p, *_ in products])
        self.assertEqual(self.answers(transcript),
                         [("ok", {"productId": p, "state": "installed", "version": v}) for p, _, _, v in products])
        for _, _, folder, _ in products:
            self.assertTrue(self.plugin_file(folder).is_file(), folder)

        transcript = self.run_calls(*[("uninstall_product", {"productId": p, "removeEverything": False})
                                      for p, *_ in products])
        self.assertEqual(self.runs(transcript), {
            p: [ev(p, "uninstalling"), ev(p, "completed", f"{n} uninstalled")] for p, n, _, _ in products})
        started = [e[1] for e in transcript if e[0] == "event" and e[2] == "uninstalling"]
        self.assertEqual(started, [p for p, *_ in products])
        self.assertEqual(self.answers(transcript),
                         [("ok", {"productId": p, "state": "available", "version": None}) for p, *_ in products])
        self.assertEqual(list(self.profile.vst3_dir.iterdir()), [])

    def test_second_operation_authorises_only_after_the_first_ended(self):
        # The first download is slowed so the second call surely waits behind it.
        self.service.add_fault("GET", DOWNLOAD_GLOB, body_delay=0.05, chunk=256 * 1024, times=1)
        transcript = self.run_calls(("install_product", {"productId": TALVEK}),
                                    ("install_product", {"productId": TALVEK}))
        events = [e for e in transcript if e[0] == "event"]
        phases = [e[2] for e in events if e[2] != "queued"]
        self.assertEqual(phases, ["authorising", "downloading", "verifying", "installing", "completed"] * 2)
        # Both calls were queued while the first one ran; the first answer follows its final event.
        first_final = transcript.index(ev(TALVEK, "completed", "TALVEK installed"))
        self.assertEqual([e for e in transcript[:first_final] if e[0] == "event" and e[2] == "queued"], [ev(TALVEK, "queued")] * 2)
        self.assertLess(first_final, next(i for i, e in enumerate(transcript) if e[0] == "ok"))
        self.assertEqual(len(self.authorisations()), 2)

    def test_blank_custom_folder_installs_into_the_system_folder(self):
        self.profile.settings_file.parent.mkdir(parents=True, exist_ok=True)
        self.profile.settings_file.write_text(
            '{"schema":3,"customVst3Enabled":true,"customVst3Directory":" \\u3000 "}', encoding="utf-8")
        self.assertEqual(self.install()[-1][0], "ok")
        self.assertTrue(self.plugin_file().is_file())
        self.assertEqual(self.uninstall()[-1], ("ok", {"productId": TALVEK, "state": "available", "version": None}))
        self.assertFalse(self.bundle().exists())

    def test_custom_folder_with_an_apostrophe_and_blanks_around(self):
        folder = self.profile.root / "Bob's VST3 $(touch pwned)"
        folder.mkdir()
        self.profile.settings_file.parent.mkdir(parents=True, exist_ok=True)
        self.profile.settings_file.write_text(json.dumps(
            {"schema": 3, "customVst3Enabled": True, "customVst3Directory": f"  {folder}\t"}), encoding="utf-8")
        self.assertEqual(self.install()[-1][0], "ok")
        self.assertTrue(self.plugin_file(folder=folder).is_file())
        self.assertFalse(self.profile.vst3_dir.exists())
        self.assertEqual(self.uninstall()[-1][0], "ok")
        self.assertFalse(self.bundle(folder=folder).exists())
        self.assertEqual([p.name for p in self.profile.root.rglob("pwned")], [])

    def test_relative_custom_folder_is_refused(self):
        self.profile.settings_file.parent.mkdir(parents=True, exist_ok=True)
        self.profile.settings_file.write_text(
            '{"schema":3,"customVst3Enabled":true,"customVst3Directory":"plugins"}', encoding="utf-8")
        text = "The VST3 folder plugins is not an absolute path."
        self.assertEqual(self.install(), failed_after(TALVEK, ("authorising", "downloading", "verifying", "installing"),
                                                      text) + [("error", text)])
        self.assertEqual(self.download_files(), [])
        self.assertEqual(self.uninstall(), failed_after(TALVEK, ("uninstalling",), text) + [("error", text)])


class InstallFailures(InstallTestCase):
    def assert_install_fails(self, phases, text, product=TALVEK):
        self.assertEqual(self.install(product), failed_after(product, phases, text) + [("error", text)])

    def test_refused_before_queued_emit_nothing(self):
        for product in ("Velsa.talvek", "a" * 65, ""):
            for cmd, args in (("install_product", {"productId": product}),
                              ("uninstall_product", {"productId": product, "removeEverything": True})):
                self.assertEqual(self.run_calls((cmd, args)), [("error", "The product identifier is invalid.")])

    def test_catalogue_failures(self):
        self.assert_install_fails((), "This product is not available in the current catalogue.", "velsa.unknown")
        catalogue = builtin_catalogue()
        del next(p for p in catalogue["products"] if p["id"] == TALVEK)["platforms"]["windows-x64"]
        self.use_catalogue(catalogue)
        self.assert_install_fails((), "No installer is available for this platform.")
        self.assertEqual(self.authorisations(), [])

    def test_invalid_size_and_name_in_the_catalogue(self):
        cases = [("size", MAX_INSTALLER_SIZE + 1, "The signed catalogue contains an invalid installer size."),
                 ("filename", "sub\\Talvek_1.5.0_Windows.exe", "The signed catalogue contains an invalid installer name."),
                 ("filename", "C:Talvek_1.5.0_Windows.exe", "The signed catalogue contains an invalid installer name."),
                 ("filename", "..", "The signed catalogue contains an invalid installer name.")]
        for key, value, text in cases:
            with self.subTest(value=value):
                catalogue = builtin_catalogue()
                windows_release(catalogue)[key] = value
                self.use_catalogue(catalogue)
                self.assert_install_fails((), text)
                self.assertEqual(self.authorisations(), [])
                self.assertFalse(self.downloads.exists())

    def test_authorisation_failures(self):
        cases = [({"status": 403, "error": {"code": "licence_required", "message": "Sign in to download TALVEK."}},
                  "licence_required: Sign in to download TALVEK."),
                 ({"status": 429, "error": {"code": "x", "message": "y"}},
                  "rate_limited: Please wait a few seconds before trying again."),
                 ({"status": 500, "body": "<html>down</html>"},
                  "service_error: The Velsa service could not complete this request. Please try again."),
                 ({"json_body": {"token": "t"}}, None)]
        for fault, text in cases:
            with self.subTest(fault=fault):
                self.service.clear()
                self.downloads.mkdir(parents=True, exist_ok=True)
                (self.downloads / "Talvek_1.5.0_Windows.exe.part").write_bytes(b"stale")
                self.service.add_fault("POST", AUTHORISE, **fault)
                transcript = self.install()
                if text is None:
                    text = transcript[-1][1]
                    self.assertTrue(text.startswith("Velsa Audio returned an invalid response: "), text)
                self.assertEqual(transcript, failed_after(TALVEK, ("authorising",), text) + [("error", text)])
                self.assertEqual(self.download_files(), [])

    def test_unsafe_download_paths(self):
        paths = ["/Downloads/velsa.talvek/1.5.0/Talvek_1.5.0_Windows.exe", "downloads/velsa.talvek/x.exe",
                 "/downloads", "/downloads/../catalog", "/downloads/velsa.talvek/1.5.0/Talvek..exe", "  ", ""]
        for path in paths:
            with self.subTest(path=path):
                self.service.add_fault("POST", AUTHORISE, json_body={"token": "t", "downloadPath": path})
                self.assert_install_fails(("authorising",), "Velsa Audio returned an unsafe download path.")
        self.assertEqual([r for r in self.service.requests() if r.method == "GET"], [])

    def test_download_answer_faults(self):
        size = standin.find_release(TALVEK).size
        part = "Talvek_1.5.0_Windows.exe.part"
        # (fault, text, phases reached, partial file left)
        cases = [
            ({"status": 206}, "The installer download returned HTTP 206 Partial Content.", (), False),
            ({"status": 404}, "The installer download returned HTTP 404 Not Found.", (), False),
            ({"content_length": size + 1}, "The installer size did not match the signed catalogue.", (), False),
            ({"content_length": size - 1}, "The installer size did not match the signed catalogue.", (), False),
            ({"extra": 1, "no_length": True}, "The installer exceeded its signed size.", ("downloading",), False),
            ({"truncate": size - 1, "no_length": True}, "The installer download was incomplete.", ("downloading",),
             False),
            ({"corrupt": True}, "The installer failed its SHA-256 integrity check.", ("downloading", "verifying"),
             False),
            ({"truncate": size // 2}, "The installer download was interrupted: ", ("downloading",), True),
            ({"drop": True}, "The installer download could not be started: ", (), False),
        ]
        for fault, text, phases, part_left in cases:
            with self.subTest(fault=fault):
                self.service.clear()
                self.downloads.mkdir(parents=True, exist_ok=True)
                (self.downloads / part).write_bytes(b"stale")
                (self.downloads / "Talvek_1.5.0_Windows.exe").write_bytes(b"an older installer")
                self.service.add_fault("GET", DOWNLOAD_GLOB, **fault)
                transcript = self.install()
                if text.endswith(": "):
                    self.assertTrue(transcript[-1][1].startswith(text), transcript[-1])
                    text = transcript[-1][1]
                self.assertEqual(transcript, failed_after(TALVEK, ("authorising", *phases), text) + [("error", text)])
                self.assertEqual((self.downloads / part).exists(), part_left)
                if part_left:
                    self.assertNotEqual((self.downloads / part).read_bytes(), b"stale")
                self.assertEqual((self.downloads / "Talvek_1.5.0_Windows.exe").read_bytes(), b"an older installer")
                self.assertFalse(self.bundle().exists())

    def test_body_time_out_keeps_the_partial_file_for_the_next_download(self):
        # The whole-request time-out of the shared client covers the body as well.
        self.service.add_fault("GET", DOWNLOAD_GLOB, body_delay=1.0, chunk=64 * 1024, times=1)
        self.client_env = {"TAVLO_REQUEST_TIMEOUT_MS": "3000"}
        transcript = self.install()
        del self.client_env
        text = transcript[-1][1]
        self.assertTrue(text.startswith("The installer download was interrupted: "), text)
        self.assertEqual(transcript, failed_after(TALVEK, ("authorising", "downloading"), text) + [("error", text)])
        self.assertEqual(self.download_files(), ["Talvek_1.5.0_Windows.exe.part"])
        self.assertEqual(self.install()[-1][0], "ok")
        self.assertEqual(self.download_files(), [])

    def test_installer_failures(self):
        release = standin.find_release(TALVEK)
        label = "Windows could not install TALVEK"
        cases = [("Setup could not write to the VST3 folder.", f"{label}: Setup could not write to the VST3 folder."),
                 (" \t", label)]
        for message, text in cases:
            with self.subTest(message=message):
                path = self.files / f"failing-{len(message)}.exe"
                standin.build_installer(path, release, fail_with=message)
                self.serve_talvek_installer(path.read_bytes())
                self.assert_install_fails(("authorising", "downloading", "verifying", "installing"), text)
                self.assertEqual(self.download_files(), [])
                self.assertFalse(self.bundle().exists())

    def test_installer_that_is_not_exe_is_never_started(self):
        self.serve_talvek_installer(self.builtin_installer(), filename="Talvek_1.5.0_Windows.EXE")
        self.assert_install_fails(("authorising", "downloading", "verifying", "installing"),
                                  "The verified Windows installer is not an executable.")
        self.assertEqual(self.download_files(), [])
        self.assertFalse(self.bundle().exists())

    def test_installer_that_leaves_no_bundle(self):
        self.serve_talvek_installer(b"#!/bin/sh\nexit 0\n" + b"#" * 1000)
        self.assert_install_fails(("authorising", "downloading", "verifying", "installing"),
                                  "TALVEK finished installing, but a selected plug-in format was not found.")
        # Without VST3 selected, the same run completes.
        self.profile.settings_file.write_text('{"schema":3,"installVst3":false}', encoding="utf-8")
        self.assertEqual(self.install()[-2:], [ev(TALVEK, "completed", "TALVEK installed"),
                                               ("ok", {"productId": TALVEK, "state": "installed", "version": "1.5.0"})])


class Uninstall(InstallTestCase):
    def test_with_and_without_creative_data(self):
        creative = self.profile.local / "Velsa Audio" / "Talvek"
        (creative / "Presets").mkdir(parents=True)
        (creative / "Presets" / "Mine.preset").write_text("x")
        credentials = self.profile.local / "Velsa Audio" / "Archive Credentials"
        credentials.mkdir(parents=True)
        (credentials / "velsa.talvek.json").write_text("{}")
        done = [ev(TALVEK, "queued"), ev(TALVEK, "uninstalling"), ev(TALVEK, "completed", "TALVEK uninstalled"),
                ("ok", {"productId": TALVEK, "state": "available", "version": None})]

        self.put_bundle()
        self.assertEqual(self.uninstall(remove_everything=False), done)
        self.assertFalse(self.bundle().exists())
        self.assertTrue((creative / "Presets" / "Mine.preset").exists())

        # No bundle left: the removal still runs and completes; now the creative data goes too.
        self.assertEqual(self.uninstall(remove_everything=True), done)
        self.assertFalse(creative.exists())
        self.assertEqual((credentials / "velsa.talvek.json").read_text(), "{}")
        # Nothing there to remove is no failure either.
        self.assertEqual(self.uninstall(remove_everything=True), done)

    def test_creative_data_that_is_a_file_is_not_deleted(self):
        self.put_bundle()
        creative = self.profile.local / "Velsa Audio" / "Talvek"
        creative.parent.mkdir(parents=True, exist_ok=True)
        creative.write_text("not a folder")
        text = "The plug-in was removed, but its creative data could not be deleted: Not a directory"
        self.assertEqual(self.uninstall(remove_everything=True),
                         failed_after(TALVEK, ("uninstalling",), text) + [("error", text)])
        self.assertFalse(self.bundle().exists())
        self.assertEqual(creative.read_text(), "not a folder")

    def test_product_without_a_bundle_name(self):
        catalogue = builtin_catalogue()
        extra = copy.deepcopy(next(p for p in catalogue["products"] if p["id"] == TALVEK))
        extra["id"], extra["name"] = "velsa.extra", "EXTRA"
        catalogue["products"].append(extra)
        self.use_catalogue(catalogue)
        self.put_bundle()
        text = "This product does not have a supported Windows bundle name."
        self.assertEqual(self.uninstall("velsa.extra"),
                         failed_after("velsa.extra", ("uninstalling",), text) + [("error", text)])
        self.assertTrue(self.plugin_file().exists())
        self.assertEqual(self.uninstall("velsa.unknown"),
                         failed_after("velsa.unknown", (), "This product is not available in the current catalogue.")
                         + [("error", "This product is not available in the current catalogue.")])


class UnprivilegedUninstall(InstallTestCase):
    """Uninstalls run by a user without rights over everything, with a stand-in pkexec on PATH that
    logs its arguments. As root the harness runs as the unprivileged user nobody, and every folder of
    the profile outside the VST3 folder is opened to it."""

    def setUp(self):
        super().setUp()
        self.fake_bin = self.profile.root / "fake-bin"
        self.fake_bin.mkdir()
        self.log = self.profile.root / "pkexec.log"
        self.put_bundle()
        if os.geteuid() == 0:
            for folder in [self.profile.root, *[p for p in self.profile.root.rglob("*") if p.is_dir()]]:
                if not str(folder).startswith(str(self.profile.vst3_dir)):
                    os.chmod(folder, 0o777)
            self.prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
        else:
            self.prefix = []
        if self.prefix and (shutil.which("setpriv") is None or subprocess.run(
                [*self.prefix, "test", "-x", str(BIN_DIR / "tavlo-headless")]).returncode != 0):
            self.skipTest("the harness cannot be run as an unprivileged user here")

    def uninstall_elevated(self, pkexec_script, remove_everything=False):
        pkexec = self.fake_bin / "pkexec"
        pkexec.write_text("#!/bin/sh\n" + f"printf '%s\\n' \"$@\" > '{self.log}'\n" + pkexec_script)
        pkexec.chmod(0o755)
        os.chmod(self.profile.root, 0o777)
        env = self.profile.env(PATH=f"{self.fake_bin}:{os.environ.get('PATH', '/usr/bin:/bin')}")
        line = json.dumps({"id": 1, "cmd": "uninstall_product",
                           "args": {"productId": TALVEK, "removeEverything": remove_everything}})
        result = subprocess.run([*self.prefix, str(BIN_DIR / "tavlo-headless")], input=line + "\n",
                                capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return self.normalise([json.loads(l) for l in result.stdout.splitlines()])

    def assert_asked_to_remove_the_bundle(self):
        arguments = self.log.read_text().splitlines()
        self.assertEqual(arguments[:2], ["/bin/sh", "-c"])
        self.assertEqual(arguments[-1], str(self.bundle()))

    def lock_bundle_folders(self):
        """Every folder of the bundle read-only to its owner, who then cannot remove what is inside."""
        folders = [self.bundle(), *[p for p in self.bundle().rglob("*") if p.is_dir()]]
        if os.geteuid() == 0:
            for path in [*folders, *self.bundle().rglob("*")]:
                os.chown(path, pwd.getpwnam("nobody").pw_uid, -1)
        for folder in folders:
            os.chmod(folder, 0o555)
        self.addCleanup(lambda: [os.chmod(f, 0o755) for f in folders if f.exists()])


DECLINED = "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n"
DECLINED_TEXT = "Windows could not remove TALVEK bundles: Error executing command as another user: Not authorized"


class ElevatedUninstall(UnprivilegedUninstall):
    """The VST3 folder is not writable by the user, so the removal goes through pkexec at once."""

    def setUp(self):
        super().setUp()
        if not self.prefix:
            os.chmod(self.profile.vst3_dir, 0o555)
            self.addCleanup(lambda: self.profile.vst3_dir.exists() and os.chmod(self.profile.vst3_dir, 0o755))

    def test_declined_elevation_fails_with_its_message(self):
        transcript = self.uninstall_elevated(DECLINED)
        self.assertEqual(transcript, failed_after(TALVEK, ("uninstalling",), DECLINED_TEXT) + [("error", DECLINED_TEXT)])
        self.assertTrue(self.plugin_file().exists())
        self.assert_asked_to_remove_the_bundle()

    def test_bundle_still_present_after_uninstall_keeps_the_creative_data(self):
        # The elevated removal ends with 0 having removed nothing, as one that does not see the
        # user's drive: the plug-in stays, and so do its presets.
        creative = self.profile.local / "Velsa Audio" / "Talvek"
        (creative / "Presets").mkdir(parents=True)
        (creative / "Presets" / "Mine.preset").write_text("mine")
        for folder in (creative.parent, creative, creative / "Presets"):
            os.chmod(folder, 0o777)
        text = "TALVEK plug-in files are still present after uninstalling."
        self.assertEqual(self.uninstall_elevated("exit 0\n", remove_everything=True),
                         failed_after(TALVEK, ("uninstalling",), text) + [("error", text)])
        self.assertTrue(self.plugin_file().exists())
        self.assertEqual((creative / "Presets" / "Mine.preset").read_text(), "mine")


class RefusedBundleUninstall(UnprivilegedUninstall):
    """The user may change the VST3 folder, but not the bundle in it, so the direct removal is refused
    ("Permission denied") and is run again through pkexec."""

    def setUp(self):
        super().setUp()
        if self.prefix:
            os.chmod(self.profile.vst3_dir, 0o777)

    def test_a_refused_removal_is_run_again_elevated(self):
        self.lock_bundle_folders()
        # Elevation granted: the stand-in gains the rights it needs over the bundle, then runs the removal.
        granted = 'for last; do :; done\nchmod -R u+w "$last"\nexec "$@"\n'
        self.assertEqual(self.uninstall_elevated(granted), [
            ev(TALVEK, "queued"), ev(TALVEK, "uninstalling"), ev(TALVEK, "completed", "TALVEK uninstalled"),
            ("ok", {"productId": TALVEK, "state": "available", "version": None})])
        self.assertFalse(self.bundle().exists())
        self.assert_asked_to_remove_the_bundle()

    def test_a_declined_elevation_after_a_refused_removal_stays_declined(self):
        # As root the bundle simply stays root's, as one an elevated installer put there.
        if not self.prefix:
            self.lock_bundle_folders()
        transcript = self.uninstall_elevated(DECLINED)
        self.assertEqual(transcript, failed_after(TALVEK, ("uninstalling",), DECLINED_TEXT) + [("error", DECLINED_TEXT)])
        self.assertTrue(self.plugin_file().exists())
        self.assert_asked_to_remove_the_bundle()


if __name__ == "__main__":
    unittest.main()
