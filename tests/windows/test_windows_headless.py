"""tavlo-headless.exe under Wine: a profile whose folders hold "Zoë", and an install and an uninstall of
TALVEK from the stand-in service with a mingw-built stand-in installer. The uninstall is checked up
to the exact elevated PowerShell command line, which the PowerShell stand-in records (elevation
itself cannot be tried under Wine).

The folders reach the program through tavlo-test-launcher.exe, since Wine sets LOCALAPPDATA,
APPDATA and PUBLIC itself when it starts. COMMONPROGRAMFILES it sets again for every process, so the
system VST3 folder is the Wine prefix's own "C:\Program Files\Common Files\VST3", as on Windows. The
secure store is the real Credential Manager of the Wine prefix, and the update library the stub
built as WinSparkle.dll.
"""

import base64
import copy
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BIN_DIR = Path(os.environ["TAVLO_BIN_DIR"])
SOURCE_DIR = Path(os.environ["TAVLO_SOURCE_DIR"])
WINE_RUN = os.environ["TAVLO_WINE_RUN"]
WINEPREFIX = os.environ["TAVLO_WINEPREFIX"]

sys.path.insert(0, str(SOURCE_DIR / "tests" / "service"))
from standin_service import StandinService, builtin_catalogue  # noqa: E402

TALVEK = "velsa.talvek"


def windows_path(path: Path) -> str:
    """A Unix path as Wine's drive Z: names it."""
    return "Z:" + str(path).replace("/", "\\")


def quote_argument(argument: str) -> str:
    """The Microsoft C runtime's quoting rule, as the application applies it."""
    enclose = argument == "" or " " in argument or "\t" in argument
    out, backslashes = "", 0
    for c in argument:
        if c == "\\":
            backslashes += 1
            continue
        out += "\\" * (backslashes * 2 + 1) + c if c == '"' else "\\" * backslashes + c
        backslashes = 0
    out += "\\" * (backslashes * 2 if enclose else backslashes)
    return f'"{out}"' if enclose else out


def command_line(program: str, arguments) -> str:
    return f'"{program}"' + "".join(" " + quote_argument(a) for a in arguments)


def elevated_removal_line(bundle: str) -> str:
    literal = "".join(c * 2 if c in "'\u2018\u2019\u201a\u201b" else c for c in bundle)
    script = (f"try {{ if (Test-Path -LiteralPath '{literal}') {{ $links = New-Object System.Collections.Stack; "
              f"$links.Push((Get-Item -LiteralPath '{literal}' -Force -ErrorAction Stop)); while ($links.Count -gt 0) {{ "
              "$entry = $links.Pop(); if ($entry.Attributes -band [System.IO.FileAttributes]::ReparsePoint) { "
              "if ($entry -is [System.IO.DirectoryInfo]) { [System.IO.Directory]::Delete($entry.FullName) } "
              "else { [System.IO.File]::Delete($entry.FullName) } } elseif ($entry -is [System.IO.DirectoryInfo]) { "
              "foreach ($child in $entry.GetFileSystemInfos()) { $links.Push($child) } } }; "
              f"if (Test-Path -LiteralPath '{literal}') {{ Remove-Item -LiteralPath '{literal}' -Recurse -Force "
              "-ErrorAction Stop } } } catch { exit 1 }")
    encoded = base64.b64encode(script.encode("utf-16-le")).decode("ascii")
    outer = ("[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; "
             'try { $process = Start-Process -FilePath "$env:SystemRoot\\System32\\WindowsPowerShell\\v1.0\\powershell.exe" '
             "-Verb RunAs -WindowStyle Hidden -Wait -PassThru -ErrorAction Stop -ArgumentList "
             f"@('-NoProfile','-NonInteractive','-EncodedCommand','{encoded}'); "
             "if ($process.ExitCode -is [int]) { exit $process.ExitCode }; exit 1 } "
             "catch { [Console]::Error.WriteLine($_.Exception.Message); exit 1 }")
    return command_line("powershell.exe", ["-NoProfile", "-NonInteractive", "-Command", outer])


class WindowsHeadless(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = StandinService()
        cls.service.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.service.__exit__(None, None, None)

    def setUp(self):
        self.service.clear()
        self.service.catalogue = builtin_catalogue()
        self._tmp = tempfile.TemporaryDirectory(prefix="tavlo-windows-")
        self.root = Path(self._tmp.name) / "Zoë"
        self.local, self.roaming = self.root / "Local", self.root / "Roaming"
        self.public, self.common = self.root / "Public", self.root / "Common Files"
        for folder in (self.local, self.roaming, self.public, self.common):
            folder.mkdir(parents=True)
        self.powershell_log = Path(self._tmp.name) / "powershell.log"
        self.tavlo_dir = self.local / "Velsa Audio" / "Tavlo"
        self.vst3_dir = Path(WINEPREFIX) / "drive_c" / "Program Files" / "Common Files" / "VST3"
        shutil.rmtree(self.vst3_dir / "Talvek.vst3", ignore_errors=True)

    def tearDown(self):
        self._tmp.cleanup()
        shutil.rmtree(self.vst3_dir / "Talvek.vst3", ignore_errors=True)

    def run_headless(self, *calls, extra_env=None):
        """Runs tavlo-headless.exe over the calls; gives its output lines (answers and events)."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("TAVLO_")}
        env.update({
            "LANG": "C.UTF-8",
            "TAVLO_TEST_LOCALAPPDATA": windows_path(self.local),
            "TAVLO_TEST_APPDATA": windows_path(self.roaming),
            "TAVLO_TEST_PUBLIC": windows_path(self.public),
            "TAVLO_TEST_COMMONPROGRAMFILES": windows_path(self.common),
            "TAVLO_SERVICE_BASE_URL": self.service.base_url,
            "TAVLO_EXTRA_CA_FILE": windows_path(Path(self.service.ca_file)),
            "TAVLO_TEST_POWERSHELL_LOG": windows_path(self.powershell_log),
            "TAVLO_UPDATE_LIBRARY": windows_path(BIN_DIR.parent / "tests" / "updater_stub" / "full" / "WinSparkle.dll"),
        })
        env.update(extra_env or {})
        lines = "".join(json.dumps({"id": i + 1, "cmd": cmd, "args": args}) + "\n" for i, (cmd, args) in enumerate(calls))
        result = subprocess.run(
            [WINE_RUN, WINEPREFIX, str(BIN_DIR / "tavlo-test-launcher.exe"),
             quote_argument(windows_path(BIN_DIR / "tavlo-headless.exe"))],
            input=lines, capture_output=True, text=True, encoding="utf-8", env=env, timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line) for line in result.stdout.splitlines() if line.strip()]

    @staticmethod
    def steps(output):
        """Events as (phase, progress, message), a run of "downloading" events counted once."""
        out = []
        for line in output:
            if "event" not in line:
                continue
            payload = line["payload"]
            step = (payload["phase"], payload["progress"], payload["message"])
            if step[0] == "downloading" and out and out[-1][0] == "downloading":
                continue
            out.append(step if step[0] != "downloading" else ("downloading", "rising", step[2]))
        return out

    def test_a_profile_named_with_a_non_ascii_letter_keeps_its_folders(self):
        output = self.run_headless(("get_settings", {}), ("get_products", {}))
        settings = output[0]["ok"]
        self.assertEqual(settings["contentDirectory"], windows_path(self.public) + "\\Documents\\Velsa Audio")
        save = dict(settings, language="de")
        output = self.run_headless(("save_settings", {"settings": save}), ("get_settings", {}))
        self.assertEqual(output[0], {"id": 1, "ok": None})
        self.assertEqual(output[1]["ok"]["language"], "de")
        # Every file lies under the folder "Zoë" itself; nothing was made under a misdecoded name.
        self.assertEqual(json.loads((self.tavlo_dir / "settings.v2.json").read_text("utf-8"))["language"], "de")
        self.assertTrue((self.tavlo_dir / "device.json").is_file())
        self.assertTrue((self.tavlo_dir / "catalog-cache.json").is_file())
        self.assertEqual(sorted(p.name for p in self.root.parent.iterdir()), ["Zoë"])

    def test_install_from_the_standin_service_and_uninstall_up_to_the_elevated_command_line(self):
        installer = (BIN_DIR / "tavlo-installer-standin.exe").read_bytes()
        catalogue = copy.deepcopy(builtin_catalogue())
        release = next(p for p in catalogue["products"] if p["id"] == TALVEK)["platforms"]["windows-x64"]
        release.update(size=len(installer), sha256=hashlib.sha256(installer).hexdigest())
        self.service.catalogue = catalogue
        self.tavlo_dir.mkdir(parents=True)
        (self.tavlo_dir / "catalog-cache.json").write_text(json.dumps(catalogue), encoding="utf-8")
        self.service.register_download(f"/downloads/{TALVEK}/{release['version']}/{release['filename']}", installer)

        output = self.run_headless(("install_product", {"productId": TALVEK}))
        self.assertEqual(self.steps(output), [
            ("queued", 0.0, "Waiting in install queue"),
            ("authorising", 0.03, "Authorising download"),
            ("downloading", "rising", "Downloading verified installer"),
            ("verifying", 0.76, "Verifying SHA-256"),
            ("installing", 0.82, "Installing selected formats"),
            ("completed", 1.0, "TALVEK installed"),
        ])
        self.assertEqual(output[-1], {"id": 1, "ok": {"productId": TALVEK, "state": "installed", "version": "1.5.0"}})
        plugin = self.vst3_dir / "Talvek.vst3" / "Contents" / "x86_64-win" / "Talvek.vst3"
        self.assertEqual(plugin.read_bytes(), installer)
        self.assertEqual(list((self.tavlo_dir / "Downloads").iterdir()), [])

        output = self.run_headless(("uninstall_product", {"productId": TALVEK, "removeEverything": False}))
        self.assertEqual(self.steps(output), [
            ("queued", 0.0, "Waiting in install queue"),
            ("uninstalling", 0.35, "Removing plug-in formats"),
            ("completed", 1.0, "TALVEK uninstalled"),
        ])
        self.assertEqual(output[-1], {"id": 1, "ok": {"productId": TALVEK, "state": "available", "version": None}})
        bundle = "C:\\Program Files\\Common Files\\VST3\\Talvek.vst3"
        self.assertEqual(self.powershell_log.read_text("utf-8").splitlines(), [elevated_removal_line(bundle)])
        self.assertFalse((self.vst3_dir / "Talvek.vst3").exists())

    def uninstall_everything(self, extra_env=None):
        output = self.run_headless(("uninstall_product", {"productId": TALVEK, "removeEverything": True}),
                                   extra_env=extra_env)
        return self.steps(output), output[-1]

    def test_a_declined_elevation_fails_the_uninstall_and_keeps_the_creative_data(self):
        creative = self.local / "Velsa Audio" / "Talvek"
        (creative / "Presets").mkdir(parents=True)
        (creative / "Presets" / "Mine.preset").write_text("mine", encoding="utf-8")
        text = ("Windows could not remove TALVEK bundles: This command cannot be run due to the error: "
                "The operation was canceled by the user.")
        steps, answer = self.uninstall_everything({"TAVLO_TEST_ELEVATION": "declined"})
        self.assertEqual(steps[-1], ("failed", 0.0, text))
        self.assertEqual(answer, {"id": 1, "error": text})
        self.assertEqual((creative / "Presets" / "Mine.preset").read_text("utf-8"), "mine")

    def put_bundle(self):
        plugin = self.vst3_dir / "Talvek.vst3" / "Contents" / "x86_64-win" / "Talvek.vst3"
        plugin.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(BIN_DIR / "tavlo-installer-standin.exe", plugin)
        return plugin

    def test_a_removal_that_leaves_the_bundle_keeps_the_creative_data(self):
        # The elevated PowerShell ends with 0 having found nothing: it has the administrator's drive
        # letters, not the user's mapped network or subst drive that holds the VST3 folder.
        plugin = self.put_bundle()
        creative = self.local / "Velsa Audio" / "Talvek"
        (creative / "Presets").mkdir(parents=True)
        (creative / "Presets" / "Mine.preset").write_text("mine", encoding="utf-8")
        text = "TALVEK plug-in files are still present after uninstalling."
        steps, answer = self.uninstall_everything({"TAVLO_TEST_ELEVATION": "other-drives"})
        self.assertEqual(steps[-1], ("failed", 0.0, text))
        self.assertEqual(answer, {"id": 1, "error": text})
        self.assertTrue(plugin.is_file())
        self.assertEqual((creative / "Presets" / "Mine.preset").read_text("utf-8"), "mine")

    def test_read_only_creative_data_is_deleted_whole(self):
        creative = self.local / "Velsa Audio" / "Talvek"
        files = [creative / "Presets" / "A.preset", creative / "Presets" / "B.preset",
                 creative / "Samples" / "Kick.wav", creative / "settings.xml"]
        for path in files:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(path.name, encoding="utf-8")
        # Wine shows a file without write permission as read-only, as Windows shows a read-only preset.
        for path in files[1:3]:
            path.chmod(0o444)
        steps, answer = self.uninstall_everything()
        self.assertEqual(steps[-1], ("completed", 1.0, "TALVEK uninstalled"))
        self.assertEqual(answer, {"id": 1, "ok": {"productId": TALVEK, "state": "available", "version": None}})
        self.assertFalse(creative.exists())

    def test_the_bundle_removal_never_deletes_through_a_link(self):
        # A junction named like the bundle, or inside it, in a folder the user can write: the
        # PowerShell stand-in's Remove-Item -Recurse follows it as Windows PowerShell 5.1's does, so
        # the script must remove every link as a link first. Wine shows a Unix symbolic link to a
        # folder as a directory reparse point; Windows removes such a link itself, while Wine's
        # RemoveDirectoryW refuses it (its target is not empty), so here the removal may fail, but
        # never by deleting the target's files.
        elsewhere = self.root / "Sample library"
        custom = self.root / "My VST3"
        settings = {"schema": 3, "customVst3Enabled": True, "customVst3Directory": windows_path(custom)}
        self.tavlo_dir.mkdir(parents=True, exist_ok=True)
        (self.tavlo_dir / "settings.v2.json").write_text(json.dumps(settings), encoding="utf-8")
        bundle = custom / "Talvek.vst3"
        for link_inside in (True, False):
            with self.subTest(link_inside=link_inside):
                if bundle.is_symlink():
                    bundle.unlink()
                shutil.rmtree(bundle, ignore_errors=True)
                elsewhere.mkdir(parents=True, exist_ok=True)
                (elsewhere / "Kick.wav").write_bytes(b"kick")
                if link_inside:
                    (bundle / "Contents").mkdir(parents=True)
                    (bundle / "Contents" / "moduleinfo.json").write_text("{}", encoding="utf-8")
                    (bundle / "Contents" / "Resources").symlink_to(elsewhere, target_is_directory=True)
                else:
                    custom.mkdir(parents=True, exist_ok=True)
                    bundle.symlink_to(elsewhere, target_is_directory=True)
                steps, answer = self.uninstall_everything()
                self.assertEqual((elsewhere / "Kick.wav").read_bytes(), b"kick")
                if steps[-1][0] == "completed":
                    self.assertFalse(bundle.exists() or bundle.is_symlink())
                else:
                    self.assertEqual(steps[-1], ("failed", 0.0, "Windows could not remove TALVEK bundles"))

    def test_removing_the_creative_data_never_follows_a_link(self):
        # Users move large folders to another drive and leave a link (a junction on Windows) in their
        # place. Wine shows a Unix symbolic link as a directory reparse point.
        creative = self.local / "Velsa Audio" / "Talvek"
        elsewhere = self.root / "Other drive"
        for link_inside in (True, False):
            with self.subTest(link_inside=link_inside):
                shutil.rmtree(creative, ignore_errors=True)
                if creative.is_symlink():
                    creative.unlink()
                (elsewhere / "Samples").mkdir(parents=True, exist_ok=True)
                (elsewhere / "Samples" / "Kick.wav").write_bytes(b"kick")
                if link_inside:
                    (creative / "Presets").mkdir(parents=True)
                    (creative / "Presets" / "Mine.preset").write_text("mine", encoding="utf-8")
                    (creative / "Samples").symlink_to(elsewhere / "Samples", target_is_directory=True)
                else:
                    creative.parent.mkdir(parents=True, exist_ok=True)
                    creative.symlink_to(elsewhere / "Samples", target_is_directory=True)
                steps, answer = self.uninstall_everything()
                self.assertEqual((elsewhere / "Samples" / "Kick.wav").read_bytes(), b"kick")
                if steps[-1][0] == "completed":
                    self.assertFalse(creative.exists() or creative.is_symlink())
                else:
                    # Wine's RemoveDirectoryW follows a Unix link and finds its target not empty;
                    # Windows removes a junction or directory link itself.
                    self.assertTrue(steps[-1][2].startswith(
                        "The plug-in was removed, but its creative data could not be deleted: "), steps[-1])


if __name__ == "__main__":
    unittest.main()
