"""The three shipped Windows binaries (tavlo.exe, tavlo-headless.exe, WinSparkle.dll) trust nothing
outside themselves: they carry no folder of the build machine, the folders compiled into their
OpenSSL are ones only administrators may write, and they read no OpenSSL configuration file at all.

The last is tried in a Wine prefix of the test's own: an openssl.cnf that names a library as a
provider module and as an engine is planted in every folder the binaries name and where
OPENSSL_CONF points; the library leaves a mark when it is loaded. tavlo-headless.exe then lists the
products and lets WinSparkle.dll check the stand-in service's feed, tavlo.exe makes its HTTPS client,
and neither the mark nor an attempt to open any openssl.cnf (in Wine's trace of every file opened)
may appear."""

import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest
from pathlib import Path

BIN_DIR = Path(os.environ["TAVLO_BIN_DIR"])
SOURCE_DIR = Path(os.environ["TAVLO_SOURCE_DIR"])
BUILD_DIR = Path(os.environ["TAVLO_BUILD_DIR"])
DEPS_DIR = os.environ.get("TAVLO_WINDOWS_DEPS", "")
MARKER_DLL = Path(os.environ["TAVLO_LOAD_MARKER_DLL"])
PREFIX = Path(os.environ["TAVLO_TRUST_WINEPREFIX"])

sys.path.insert(0, str(SOURCE_DIR / "tests" / "service"))
from standin_service import UPDATE_FEED_PATH, StandinService  # noqa: E402

BINARIES = ("tavlo.exe", "tavlo-headless.exe", "WinSparkle.dll")
# How OpenSSL's version texts name the folders compiled into it.
COMPILED_FOLDERS = re.compile(rb'(OPENSSLDIR|ENGINESDIR|MODULESDIR): "([^"]*)"')
# Where the programs run from: a folder on drive C: of the prefix, so that a folder name beginning
# with "/" means a folder of the prefix's drive C:, as it would on the user's system drive.
WORK = PREFIX / "drive_c" / "tavlo-trust"
WORK_WINDOWS = "C:\\tavlo-trust"


def wine_env(**extra) -> dict:
    env = {k: v for k, v in os.environ.items() if not k.startswith("TAVLO_") and not k.startswith("OPENSSL")}
    env.update(WINEPREFIX=str(PREFIX), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", LANG="C.UTF-8")
    env.update(extra)
    return env


def in_prefix(folder: str):
    """The folder of the prefix that a program started on drive C: finds under that name."""
    drive = re.match(r"([A-Za-z]):[/\\](.*)", folder)
    if drive:
        return PREFIX / f"drive_{drive[1].lower()}" / drive[2].replace("\\", "/")
    if folder.startswith(("/", "\\")):
        return PREFIX / "drive_c" / folder.lstrip("/\\").replace("\\", "/")
    return WORK / folder.replace("\\", "/")


def configuration(library: str) -> str:
    """An OpenSSL configuration that loads the library as a provider module and as an engine."""
    escaped = library.replace("\\", "\\\\")
    return ("openssl_conf = marker_init\n\n[marker_init]\nproviders = marker_providers\n"
            "engines = marker_engines\n\n[marker_providers]\nmarker = marker_provider\n\n"
            f"[marker_provider]\nmodule = {escaped}\nactivate = 1\n\n[marker_engines]\n"
            f"marker = marker_engine\n\n[marker_engine]\ndynamic_path = {escaped}\ninit = 1\n")


class WindowsTrust(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.binaries = {name: (BIN_DIR / name).read_bytes() for name in BINARIES}
        PREFIX.mkdir(parents=True, exist_ok=True)
        # A wineserver of the prefix's own for the whole class, and the prefix made before any test
        # (Wine's background services then never hold a test's output streams).
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], env=wine_env(), **quiet)
        subprocess.run(["wine", "cmd", "/c", "exit", "0"], env=wine_env(), timeout=300, **quiet)
        cls.service = StandinService()
        cls.service.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.service.__exit__(None, None, None)
        subprocess.run(["wineserver", "-k"], env=wine_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def setUp(self):
        self.service.clear()
        shutil.rmtree(WORK, ignore_errors=True)
        self.folder = WORK / "Velsa Tavlo"
        self.folder.mkdir(parents=True)
        for name in BINARIES:
            shutil.copy2(BIN_DIR / name, self.folder / name)
        shutil.copy2(MARKER_DLL, WORK / "tavlo-load-marker.dll")
        self.mark = WORK / "tavlo-load-marker.dll.loaded"
        text = configuration(WORK_WINDOWS + "\\tavlo-load-marker.dll")
        (WORK / "openssl.cnf").write_text(text)
        self.planted = []
        for folder in sorted(self.compiled_folders()):
            if folder and (target := in_prefix(folder)):
                target.mkdir(parents=True, exist_ok=True)
                (target / "openssl.cnf").write_text(text)
                self.planted.append(target / "openssl.cnf")
        self.addCleanup(self.remove_planted)

    def remove_planted(self):
        for planted in self.planted:
            planted.unlink(missing_ok=True)
        shutil.rmtree(WORK, ignore_errors=True)

    def compiled_folders(self) -> set:
        return {m[2].decode() for data in self.binaries.values() for m in COMPILED_FOLDERS.finditer(data)}

    def traced_env(self, **extra) -> dict:
        """The programs' environment, OPENSSL_CONF naming a planted file, with Wine's trace of every
        file opened on standard error."""
        return wine_env(**{"WINEDEBUG": "trace+file", "OPENSSL_CONF": WORK_WINDOWS + "\\openssl.cnf",
                           "TAVLO_SERVICE_BASE_URL": self.service.base_url,
                           "TAVLO_EXTRA_CA_FILE": "Z:" + str(self.service.ca_file).replace("/", "\\"), **extra})

    def assert_no_configuration_read(self, trace: str, opened_file: str):
        """Nothing loaded the marking library, and no openssl.cnf was opened, in a trace that shows the
        program opening one of its own files."""
        opened = [line for line in trace.splitlines() if "NtCreateFile" in line]
        self.assertTrue(any(opened_file in line.lower() for line in opened), f"the trace shows no {opened_file}")
        self.assertEqual([line for line in opened if "openssl.cnf" in line.lower()], [])
        self.assertFalse(self.mark.exists(), "a library named by a planted configuration was loaded")

    def test_no_folder_of_the_build_machine_and_only_protected_compiled_folders(self):
        own = [str(SOURCE_DIR), str(BUILD_DIR)]
        if DEPS_DIR:
            own += [DEPS_DIR, os.path.realpath(DEPS_DIR), str(Path(os.path.realpath(DEPS_DIR)).parent)]
        for name, data in self.binaries.items():
            with self.subTest(name):
                for folder in own:
                    self.assertFalse(folder.encode() in data, f"{name} names {folder}")
                # Nor the certificate folders of the build machine as libcurl's defaults.
                self.assertFalse(b"/etc/ssl" in data, f"{name} names /etc/ssl")
                folders = {m[1]: m[2].decode() for m in COMPILED_FOLDERS.finditer(data)}
                self.assertIn(b"OPENSSLDIR", b" ".join(k for k in folders), name)
                for kind, folder in folders.items():
                    # Beneath Program Files only administrators may write; a folder beginning with "/"
                    # is one on the current drive, which any user may make.
                    self.assertRegex(folder, r"^(|[Cc]:[/\\]Program Files[/\\].*)$", f"{name} {kind.decode()}")

    def test_listing_products_and_checking_for_updates_read_no_configuration(self):
        self.assertTrue(self.planted, "the binaries name no folder to plant in")
        trace_path = WORK / "trace.txt"
        with open(trace_path, "w") as trace:
            process = subprocess.Popen(
                ["wine", WORK_WINDOWS + "\\Velsa Tavlo\\tavlo-headless.exe", "--setup"], cwd=WORK,
                env=self.traced_env(TAVLO_UPDATE_FEED_URL=self.service.update_feed_url,
                                   TAVLO_UPDATE_PUBLIC_KEY=self.service.update_public_key),
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=trace, text=True, encoding="utf-8")
            try:
                for number, (cmd, args) in enumerate((("set_update_activity", {"busy": False}),
                                                      ("get_products", {})), start=1):
                    process.stdin.write(json.dumps({"id": number, "cmd": cmd, "args": args}) + "\n")
                process.stdin.flush()
                while (answer := json.loads(process.stdout.readline() or "null")) and answer.get("id") != 2:
                    pass
                # The update library checks the feed over HTTPS with its own OpenSSL.
                deadline = time.monotonic() + 60
                while not self.service.requests(UPDATE_FEED_PATH) and time.monotonic() < deadline:
                    time.sleep(0.1)
                process.stdin.close()
                code = process.wait(timeout=120)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait(timeout=60)
                process.stdout.close()
        self.assert_no_configuration_read(trace_path.read_text(errors="replace"), "winsparkle.dll")
        self.assertIsInstance(answer and answer.get("ok"), list, answer)
        self.assertEqual(len(self.service.requests("/v1/catalog")), 1)
        self.assertTrue(self.service.requests(UPDATE_FEED_PATH), "the update library never asked for the feed")
        self.assertEqual(code, 0)

    def test_the_window_program_makes_its_https_client_without_a_configuration(self):
        # tavlo.exe starts OpenSSL and libcurl when it makes its HTTPS client, before its window; an
        # extra certificate file that holds no certificate then ends it with the start-up failure's
        # message box, which the probe reads and closes.
        empty = WORK / "no-certificate.pem"
        empty.write_text("no certificate\n")
        trace_path = WORK / "trace.txt"
        env = self.traced_env(TAVLO_EXTRA_CA_FILE=WORK_WINDOWS + "\\no-certificate.pem")
        with open(trace_path, "w") as trace:
            process = subprocess.Popen(["wine", WORK_WINDOWS + "\\Velsa Tavlo\\tavlo.exe"], cwd=WORK, env=env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=trace)
            try:
                box = subprocess.run(["wine", str(BIN_DIR / "tavlo-window-probe.exe"), "message-box", "60000"],
                                     env=wine_env(), capture_output=True, text=True, timeout=120,
                                     stdin=subprocess.DEVNULL)
                code = process.wait(timeout=60)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait(timeout=60)
        text = trace_path.read_text(errors="replace")
        self.assert_no_configuration_read(text, "no-certificate.pem")
        self.assertIn("holds no PEM certificate", json.loads(box.stdout.strip().splitlines()[-1]).get("text", ""))
        self.assertEqual(code, 101)
        self.assertIn("holds no PEM certificate", text)

if __name__ == "__main__":
    unittest.main()
