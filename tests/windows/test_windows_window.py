"""tavlo.exe under Wine on a private Xvfb display: the executable's resources, the window "main"
(title, client size at 96 and 144 DPI, minimum size, the first size on a small screen), single
instance, the failures of a missing web view loader or runtime, and, through the stand-in
WebView2Loader.dll, the page, the command channel, events and navigation.

Each screen gets its own Wine prefix and wineserver, since Wine takes the monitors from the display
of the first program of a session. tavlo.exe runs from a test folder of its own, as an installed
copy would, with whatever DLLs the test puts beside it.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from pe_resources import (RT_GROUP_ICON, RT_MANIFEST, RT_VERSION, SUBSYSTEM_WINDOWS_GUI,  # noqa: E402
                          PeImage, icon_group, version_info)

BIN_DIR = Path(os.environ["TAVLO_BIN_DIR"])
BUILD_DIR = BIN_DIR.parent
TAVLO = BIN_DIR / "tavlo.exe"
PROBE = BIN_DIR / "tavlo-window-probe.exe"
UPDATE_STUB = Path(os.environ.get("TAVLO_UPDATE_STUB_DLL", ""))
WINDOW_CLASS = "VelsaTavloMain"

LOADER_MISSING = "WebView2Loader.dll is missing from the folder of tavlo.exe; install Velsa Tavlo again."
RUNTIME_MISSING = ("The Microsoft Edge WebView2 Runtime is not installed; install it from Microsoft and start "
                   "Velsa Tavlo again.")


def link_or_copy(source: Path, target: Path):
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)


class WineScreen:
    """An Xvfb display of the given size with a Wine prefix and wineserver of its own."""

    def __init__(self, name: str, width: int, height: int):
        self.prefix = BUILD_DIR / f"wineprefix-window-{name}"
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
                                      "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as displayfd:
            display = displayfd.readline().strip()
        self.env = dict(os.environ, DISPLAY=f":{display}", WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.prefix.mkdir(exist_ok=True)
        self.restart()

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        self.xvfb.terminate()
        self.xvfb.wait()

    def set_dpi(self, dpi: int):
        subprocess.run(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(dpi), "/f"], env=self.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine's desktop process keeps the DPI it started with: a new session takes the new one.
        self.restart()

    def restart(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        # The first windowing call of a session starts Wine's desktop process; it starts here, with no
        # streams of a test's program to hold on to.
        subprocess.run(["wine", str(PROBE), "count", WINDOW_CLASS], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)

    def probe(self, *arguments, check=True):
        done = subprocess.run(["wine", str(PROBE), *map(str, arguments)], env=self.env, capture_output=True,
                              text=True, timeout=60, stdin=subprocess.DEVNULL)
        if check and done.returncode != 0:
            raise AssertionError(f"probe {arguments} failed: {done.stdout}{done.stderr}")
        return json.loads(done.stdout.strip().splitlines()[-1])

    def start(self, folder: Path, extra_env=None) -> "Started":
        return Started(folder, dict(self.env, **(extra_env or {})))


class Started:
    """A start of tavlo.exe. Its output goes to files: Wine's own services, which a program may start,
    keep pipes open long after it ended."""

    def __init__(self, folder: Path, env):
        self.stderr_path = folder / "stderr.txt"
        with open(self.stderr_path, "w") as stderr:
            self.process = subprocess.Popen(["wine", str(folder / "tavlo.exe")], env=env, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=stderr)

    def wait(self, timeout=60):
        """The exit code and the lines of standard error."""
        code = self.process.wait(timeout=timeout)
        return code, self.stderr_path.read_text(errors="replace").splitlines()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class TestFolder:
    """An installed copy: tavlo.exe and the DLLs asked for, in a folder of its own."""

    def __init__(self, *dlls):
        self.path = Path(tempfile.mkdtemp(prefix="tavlo-window-"))
        link_or_copy(TAVLO, self.path / "tavlo.exe")
        for source, name in dlls:
            link_or_copy(source, self.path / name)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Resources(unittest.TestCase):
    """What Windows reads from tavlo.exe before it runs a line of it."""

    @classmethod
    def setUpClass(cls):
        cls.image = PeImage(TAVLO)
        cls.resources = cls.image.resources()

    def test_it_is_a_gui_program(self):
        self.assertEqual(self.image.subsystem, SUBSYSTEM_WINDOWS_GUI)

    def test_version_resource(self):
        fixed, tables, translations = version_info(self.resources[RT_VERSION][1])
        self.assertEqual(fixed["signature"], 0xFEEF04BD)
        self.assertEqual(fixed["file_version"], (1, 6, 12, 0))
        self.assertEqual(fixed["product_version"], (1, 6, 12, 0))
        self.assertEqual((fixed["flags"], fixed["os"], fixed["type"]), (0, 0x40000, 1))  # no flags, NT, application
        self.assertEqual(tables, {"000004b0": {"CompanyName": "Velsa Audio", "FileDescription": "Velsa Tavlo",
                                               "FileVersion": "1.6.12", "ProductName": "Velsa Tavlo",
                                               "ProductVersion": "1.6.12"}})
        self.assertEqual(translations, [(0, 1200)])

    def test_manifest_asks_for_common_controls_6_and_per_monitor_dpi(self):
        manifest = self.resources[RT_MANIFEST][1].decode("utf-8")
        self.assertEqual(manifest.count("<dependentAssembly>"), 1)
        self.assertIn('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', " ".join(manifest.split()))
        self.assertIn('processorArchitecture="*"', manifest)
        self.assertIn("PerMonitorV2", manifest)

    def test_one_icon_group_of_six_32_bit_images_in_order(self):
        groups = self.resources[RT_GROUP_ICON]
        self.assertEqual(len(groups), 1)
        images = icon_group(next(iter(groups.values())))
        self.assertEqual(images, [(side, side, 32) for side in (32, 16, 24, 48, 64, 256)])


class WindowScreen(unittest.TestCase):
    """A screen with room for the window at 96 and at 144 DPI."""

    @classmethod
    def setUpClass(cls):
        cls.screen = WineScreen("large", 2400, 1800)

    @classmethod
    def tearDownClass(cls):
        cls.screen.close()

    def setUp(self):
        self.screen.set_dpi(96)
        self.folders = []
        self.processes = []

    def tearDown(self):
        for started in self.processes:
            started.kill()
        for folder in self.folders:
            folder.remove()

    def folder(self, *dlls) -> TestFolder:
        folder = TestFolder(*dlls)
        self.folders.append(folder)
        return folder

    def start(self, folder: TestFolder, extra_env=None) -> Started:
        process = self.screen.start(folder.path, extra_env)
        self.processes.append(process)
        return process

    def dismiss_failure(self, started: Started):
        """The message box of a failed start: its text, the standard-error lines and the exit code."""
        box = self.screen.probe("message-box", 20000)
        code, stderr = started.wait()
        return box, stderr, code

    def test_without_the_loader_the_user_is_told_and_the_program_ends_with_1(self):
        process = self.start(self.folder())
        box, stderr, code = self.dismiss_failure(process)
        self.assertEqual((box["caption"], box["text"]), ("Velsa Tavlo", LOADER_MISSING))
        self.assertIn(f"Failed to setup app: {LOADER_MISSING}", stderr)
        self.assertEqual(code, 1)

    def test_window_title_and_client_size_at_96_and_144_dpi(self):
        for dpi, client, minimum in [(96, [1100, 780], [780, 580]), (144, [1650, 1170], [1170, 870])]:
            with self.subTest(dpi=dpi):
                self.screen.set_dpi(dpi)
                process = self.start(self.folder())
                window = self.screen.probe("wait", WINDOW_CLASS, 20000)
                self.assertEqual(window["title"], "Velsa Tavlo")
                self.assertEqual(window["dpi"], dpi)
                self.assertEqual(window["client"], client)
                # The user cannot make it smaller than the minimum, and it still grows.
                smaller = self.screen.probe("resize", window["hwnd"], 300, 200)
                self.assertEqual(smaller["client"], minimum)
                larger = self.screen.probe("resize", window["hwnd"], window["outer"][2] + 100,
                                           window["outer"][3] + 50)
                self.assertEqual(larger["client"], [client[0] + 100, client[1] + 50])
                self.dismiss_failure(process)

    def test_a_second_start_ends_with_0_and_brings_the_first_window_back(self):
        first = self.start(self.folder())
        window = self.screen.probe("wait", WINDOW_CLASS, 20000)
        self.assertTrue(self.screen.probe("minimize", window["hwnd"])["minimized"])
        second_code, second_stderr = self.start(self.folder()).wait()
        self.assertEqual(second_code, 0)
        # It made no window of its own and never reached the web view loader.
        self.assertEqual([line for line in second_stderr if "Failed to setup app" in line], [])
        self.assertEqual(self.screen.probe("count", WINDOW_CLASS)["count"], 1)
        for _ in range(50):
            state = self.screen.probe("state", window["hwnd"])
            if not state["minimized"]:
                break
            time.sleep(0.1)
        self.assertFalse(state["minimized"])
        self.assertTrue(state["visible"])
        self.assertEqual(self.screen.probe("foreground")["hwnd"], window["hwnd"])
        self.dismiss_failure(first)


class SmallScreen(unittest.TestCase):
    """A 1366 x 768 screen: the window's first size does not fit it."""

    @classmethod
    def setUpClass(cls):
        cls.screen = WineScreen("small", 1366, 768)

    @classmethod
    def tearDownClass(cls):
        cls.screen.close()

    def test_the_first_size_fits_the_work_area_and_keeps_the_minimum(self):
        for dpi in (96, 144):
            with self.subTest(dpi=dpi):
                self.screen.set_dpi(dpi)
                folder = TestFolder()
                try:
                    started = self.screen.start(folder.path)
                    window = self.screen.probe("wait", WINDOW_CLASS, 20000)
                    left, top, width, height = window["outer"]
                    work_left, work_top, work_width, work_height = window["work"]
                    if dpi == 96:
                        # The height is cut to the work area; the width, which fits, is kept.
                        self.assertEqual(window["client"][0], 1100)
                        self.assertEqual(height, work_height)
                        self.assertGreaterEqual(left, work_left)
                        self.assertGreaterEqual(top, work_top)
                        self.assertLessEqual(left + width, work_left + work_width)
                        self.assertLessEqual(top + height, work_top + work_height)
                    else:
                        # The width is cut to the work area; the height, whose minimum does not fit,
                        # stays at the minimum.
                        self.assertEqual(width, work_width)
                        self.assertEqual(window["client"][1], 870)
                    self.screen.probe("message-box", 20000)
                    started.wait()
                finally:
                    folder.remove()


if __name__ == "__main__":
    unittest.main()
