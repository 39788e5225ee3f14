"""tavlo.exe under Wine on a private Xvfb display: the executable's resources, the window "main"
(title, client size at 96 and 144 DPI, minimum size, the first size on a small screen), single
instance, the failures of a missing web view loader or runtime, and, through the stand-in
WebView2Loader.dll, the page, the command channel, events and navigation.

Each screen gets its own Wine prefix and wineserver, since Wine takes the monitors from the display
of the first program of a session. tavlo.exe runs from a test folder of its own, as an installed
copy would, with whatever DLLs the test puts beside it.
"""

import base64
import hashlib
import itertools
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "service"))
from pe_resources import (RT_GROUP_ICON, RT_MANIFEST, RT_VERSION, SUBSYSTEM_WINDOWS_GUI,  # noqa: E402
                          PeImage, icon_group, version_info)
from standin_service import TAVLO_VERSION  # noqa: E402

BIN_DIR = Path(os.environ["TAVLO_BIN_DIR"])
BUILD_DIR = BIN_DIR.parent
TAVLO = BIN_DIR / "tavlo.exe"
PROBE = BIN_DIR / "tavlo-window-probe.exe"
UPDATE_STUB = Path(os.environ.get("TAVLO_UPDATE_STUB_DLL", ""))
WINDOW_CLASS = "VelsaTavloMain"
STANDIN_LOADER = Path(os.environ.get("TAVLO_WEBVIEW2_STANDIN_DIR", BUILD_DIR / "tests" / "webview2_standin")) / "WebView2Loader.dll"
FRONT_END_DIST = BUILD_DIR / "generated" / "front_end" / "dist"
APP = "http://tavlo.localhost"
ASSET = "http://asset.localhost"
ROUTE = "web-message"
INSTANCE_MUTEX = r"Local\com.velsaaudio.tavlo"
CONFIGURED_POLICY = ("default-src 'self'; img-src 'self' asset: http://asset.localhost; "
                     "style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src ipc:")
TYPES = {"html": "text/html", "js": "text/javascript", "css": "text/css", "svg": "image/svg+xml",
         "png": "image/png", "jpg": "image/jpeg", "ttf": "font/ttf", "otf": "font/otf"}
# Binary files are typed by what they hold (an artwork named .png may be a JPEG, a font named .otf
# may have TrueType outlines); text files by their names.
SIGNATURES = [(b"\x89PNG\r\n\x1a\n", "image/png"), (b"\xff\xd8\xff", "image/jpeg"),
              (b"\x00\x01\x00\x00\x00", "font/ttf"), (b"OTTO", "font/otf")]


def expected_type(path: Path) -> str:
    data = path.read_bytes()
    return next((kind for magic, kind in SIGNATURES if data.startswith(magic)), TYPES[path.suffix[1:]])

LOADER_MISSING = "WebView2Loader.dll is missing from the folder of tavlo.exe; install Velsa Tavlo again."
RUNTIME_MISSING = ("The Microsoft Edge WebView2 Runtime is not installed; install it from Microsoft and start "
                   "Velsa Tavlo again.")


def windows_path(path: Path) -> str:
    """A Unix path as Wine's drive Z: names it."""
    return "Z:" + str(path).replace("/", "\\")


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


class StandinRun:
    """One run of tavlo.exe with the stand-in loader beside it, playing `actions` in its page: what the
    stand-in logged, the update library stub's calls, the exit code and standard error."""

    def __init__(self, case: "LargeScreenCase", actions, configuration=(), close=True, wait=True, extra_env=None):
        self.folder = case.folder((STANDIN_LOADER, "WebView2Loader.dll"), (UPDATE_STUB, "WinSparkle.dll"))
        self.log_path = self.folder.path / "standin.jsonl"
        self.stub_log = self.folder.path / "update-stub.log"
        script = self.folder.path / "script.jsonl"
        lines = list(configuration) + list(actions) + ([{"action": "window_close"}] if close else [])
        script.write_text("".join(json.dumps(line) + "\n" for line in lines))
        self.started = case.start(self.folder, {"TAVLO_WEBVIEW2_STANDIN_LOG": windows_path(self.log_path),
                                                "TAVLO_WEBVIEW2_STANDIN_SCRIPT": windows_path(script),
                                                "TAVLO_STUB_LOG": windows_path(self.stub_log),
                                                **(extra_env or {})})
        if wait:
            self.finish()

    def finish(self):
        self.code, self.stderr = self.started.wait(timeout=120)

    def wait_for(self, event, timeout=20):
        """Waits until the stand-in has logged `event`: the program reaches it in its own time."""
        deadline = time.monotonic() + timeout
        while not self.events(event):
            if time.monotonic() > deadline:
                raise AssertionError(f"the web view never logged {event}: {self.log()}")
            time.sleep(0.05)

    def log(self):
        if not self.log_path.exists():
            return []
        return [json.loads(line) for line in self.log_path.read_text().splitlines() if line.strip()]

    def events(self, name):
        return [entry for entry in self.log() if entry["event"] == name]

    def responses(self):
        """The answers to the page's scripted requests, by URI, in order; bodies decoded."""
        requests = {entry["id"]: entry for entry in self.events("request")}
        answered = []
        for response in self.events("response"):
            headers = {name.lower(): value for name, value in response.get("headers") or []}
            answered.append({"id": response["id"], "uri": response["uri"], "status": response["status"],
                             "headers": headers,
                             "body": base64.b64decode(response.get("body_base64") or ""),
                             "request": requests.get(response["id"])})
        return answered

    def answers(self):
        """The host's answers to the page's calls, by call id, each with the document it was posted to."""
        found = {}
        for post in self.events("post_web_message"):
            message = json.loads(post["json"])
            found[message["id"]] = dict(message, document=post["document"])
        return found

    def answers_to(self, calls):
        """The answers to the given call actions, in their order; None for a call never answered."""
        answers = self.answers()
        return [answers.get(json.loads(call["json"])["id"]) for call in calls]

    def update_library_calls(self):
        return self.stub_log.read_text().splitlines() if self.stub_log.exists() else []


CALL_IDS = itertools.count(1)


def call(command, arguments=None, frame=False):
    """The page's call of a command, as native.ts posts it: a web message with an id of its own."""
    message = {"id": f"test-{next(CALL_IDS)}", "command": command,
               "arguments": json.dumps(arguments if arguments is not None else {})}
    return {"action": "message", "json": json.dumps(message), **({"frame": True} if frame else {})}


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
        numbers = (*(int(part) for part in TAVLO_VERSION.split(".")), 0)
        self.assertEqual(fixed["file_version"], numbers)
        self.assertEqual(fixed["product_version"], numbers)
        self.assertEqual((fixed["flags"], fixed["os"], fixed["type"]), (0, 0x40000, 1))  # no flags, NT, application
        self.assertEqual(tables, {"000004b0": {"CompanyName": "Velsa Audio", "FileDescription": "Velsa Tavlo",
                                               "FileVersion": TAVLO_VERSION, "ProductName": "Velsa Tavlo",
                                               "ProductVersion": TAVLO_VERSION}})
        self.assertEqual(translations, [(0, 1200)])

    def test_manifest_asks_for_common_controls_6_per_monitor_dpi_and_long_paths(self):
        manifest = self.resources[RT_MANIFEST][1].decode("utf-8")
        self.assertEqual(manifest.count("<dependentAssembly>"), 1)
        self.assertIn('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', " ".join(manifest.split()))
        self.assertIn('processorArchitecture="*"', manifest)
        self.assertIn("PerMonitorV2", manifest)
        self.assertRegex(manifest, r"<longPathAware[^>]*>\s*true\s*</longPathAware>")

    def test_one_icon_group_of_six_32_bit_images_in_order(self):
        groups = self.resources[RT_GROUP_ICON]
        self.assertEqual(len(groups), 1)
        images = icon_group(next(iter(groups.values())))
        self.assertEqual(images, [(side, side, 32) for side in (32, 16, 24, 48, 64, 256)])


class LargeScreenCase(unittest.TestCase):
    """A screen with room for the window at 96 and at 144 DPI, and tavlo.exe started from test folders."""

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


class WindowScreen(LargeScreenCase):
    """The window "main" before any web view: its sizes and a missing loader."""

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
                run = StandinRun(self, [], close=False, wait=False)
                window = self.screen.probe("wait", WINDOW_CLASS, 20000)
                self.assertEqual(window["title"], "Velsa Tavlo")
                self.assertEqual(window["dpi"], dpi)
                self.assertEqual(window["client"], client, window)
                # The web view is made after the window shows: it must have its first bounds before
                # the resizes, or those would be the resized client area.
                run.wait_for("bounds")
                # The user cannot make it smaller than the minimum, and it still grows; the web view
                # follows the client area.
                smaller = self.screen.probe("resize", window["hwnd"], 300, 200)
                self.assertEqual(smaller["client"], minimum, smaller)
                larger = self.screen.probe("resize", window["hwnd"], window["outer"][2] + 100,
                                           window["outer"][3] + 50)
                self.assertEqual(larger["client"], [client[0] + 100, client[1] + 50], (window, larger))
                self.screen.probe("close", window["hwnd"])
                run.finish()
                bounds = [[b["left"], b["top"], b["right"], b["bottom"]] for b in run.events("bounds")]
                self.assertEqual(bounds[0], [0, 0, *client])
                self.assertEqual(bounds[-1], [0, 0, client[0] + 100, client[1] + 50])
                self.assertEqual(run.code, 0)


class StandinWebView(LargeScreenCase):
    """The web view as the stand-in loader plays it: the page, the channel, events, navigation, the
    failures of the runtime, and the end of the program."""

    def run_page(self, actions, configuration=(), close=True) -> StandinRun:
        run = StandinRun(self, actions, configuration, close)
        # Every call reached the web view on the UI thread, and only calls the runtime has; every request
        # the window filtered was answered, none went on to the network.
        self.assertEqual(run.events("wrong_thread"), [])
        self.assertEqual(run.events("unimplemented"), [])
        self.assertEqual(run.events("request_passed_on"), [])
        self.assertEqual(run.events("wait_timed_out"), [])
        return run

    def assert_ended_cleanly(self, run: StandinRun):
        self.assertEqual((run.code, [line for line in run.stderr if "Failed" in line]), (0, []))
        # The exit event ran once: the update library was shut down once.
        self.assertEqual(run.update_library_calls().count("cleanup"), 1)

    def test_the_web_view_is_set_up_before_the_first_navigation(self):
        run = self.run_page([])
        log = run.log()
        first_navigation = next(i for i, e in enumerate(log) if e["event"] == "navigation_starting")
        before = log[:first_navigation]
        filters = {(e["uri"], e["context"]) for e in before if e["event"] == "filter_added"}
        self.assertEqual(filters, {(APP + "/*", "all"), (ASSET + "/*", "all")})
        settings = {e["name"]: e["value"] for e in before if e["event"] == "settings"}
        self.assertEqual({name: settings.get(name) for name in ("IsWebMessageEnabled", "IsStatusBarEnabled",
                                                                "AreHostObjectsAllowed", "IsZoomControlEnabled",
                                                                "AreDevToolsEnabled")},
                         {"IsWebMessageEnabled": True, "IsStatusBarEnabled": False, "AreHostObjectsAllowed": False,
                          "IsZoomControlEnabled": False, "AreDevToolsEnabled": True})
        handlers = {e["name"] for e in before if e["event"] == "handler_added"}
        self.assertTrue({"WebResourceRequested", "WebMessageReceived"} <= handlers, handlers)
        scripts = [e["script"] for e in before if e["event"] == "script_added"]
        self.assertEqual(scripts, [f'window.__tavloChannel="{ROUTE}";'])
        self.assertEqual(log[first_navigation]["uri"], APP + "/")
        # The page's data lives under the user's LOCALAPPDATA, not beside the executable.
        folder = run.events("create_environment")[0]["user_data_folder"]
        self.assertTrue(folder.lower().endswith("\\com.velsaaudio.tavlo"), folder)
        self.assertNotIn(str(run.folder.path.name), folder)
        self.assert_ended_cleanly(run)

    def test_every_embedded_file_is_served_with_its_type_and_the_page_with_the_completed_policy(self):
        files = sorted(p.relative_to(FRONT_END_DIST).as_posix() for p in FRONT_END_DIST.rglob("*")
                       if p.is_file() and p.suffix[1:] in TYPES)
        missing = ["/settings", "/assets/no-such-image.png"]
        run = self.run_page([{"action": "get", "uri": f"{APP}/{name}"} for name in files] +
                            [{"action": "get", "uri": APP + path} for path in missing] +
                            [{"action": "wait_responses"}])
        answers = {a["uri"]: a for a in run.responses()}
        page = (FRONT_END_DIST / "index.html").read_bytes()
        for name in files:
            with self.subTest(file=name):
                answer = answers[f"{APP}/{name}"]
                self.assertEqual(answer["status"], 200)
                self.assertEqual(answer["headers"]["content-type"], expected_type(FRONT_END_DIST / name))
                self.assertEqual(answer["body"], (FRONT_END_DIST / name).read_bytes())
        # The page's policy names the hash of the script the page loads, as served.
        scripts = [name for name in files if name.endswith(".js")]
        self.assertEqual(len(scripts), 1)
        digest = base64.b64encode(hashlib.sha256(answers[f"{APP}/{scripts[0]}"]["body"]).digest()).decode()
        self.assertEqual(answers[f"{APP}/index.html"]["headers"]["content-security-policy"],
                         f"{CONFIGURED_POLICY}; script-src 'self' 'sha256-{digest}'")
        self.assertNotIn("content-security-policy", answers[f"{APP}/{scripts[0]}"]["headers"])
        for path in missing:
            with self.subTest(missing=path):
                # A path of the page's own routes, or a file that is not there: the page.
                self.assertEqual((answers[APP + path]["status"], answers[APP + path]["body"]), (200, page))
        self.assert_ended_cleanly(run)

    def test_commands_are_answered_or_refused_with_their_texts(self):
        cases = [
            # (what, call, answer key, answer)
            ("main-thread command", call("install_service_status"), "ok", "notRequired"),
            ("arguments checked", call("set_update_activity", {"busy": "yes"}), "error", None),
            ("built-in outside the grants", call("shell:windows.close"), "error",
             "Command shell:windows.close not allowed for this page"),
            ("unknown command", call("Get_settings"), "error", "Command Get_settings not found"),
            ("task command, the longest answer", call("get_products"), "ok", None),
        ]
        calls = [c for _, c, _, _ in cases]
        run = self.run_page(calls + [{"action": "wait_posts", "count": len(cases)}])
        answers = run.answers_to(calls)
        for (what, _, key, answer), got in zip(cases, answers):
            with self.subTest(what):
                self.assertIsNotNone(got)
                self.assertEqual(got["document"], APP + "/")
                self.assertIn(key, got)
                if answer is not None:
                    self.assertEqual(got[key], answer)
        # The product list arrived whole, as one message.
        products = answers[-1]["ok"]
        self.assertEqual(len(products), 5)
        self.assertEqual(sorted(product["id"] for product in products),
                         ["velsa.gendal", "velsa.pomenta", "velsa.ruspo", "velsa.talvek", "velsa.virdona"])
        # Each call reached the host as a message of the top document, with its address as the source.
        self.assertEqual({e["source"] for e in run.events("web_message_delivered")}, {APP + "/"})
        self.assert_ended_cleanly(run)

    def test_frames_and_foreign_pages_reach_no_command_and_get_no_answer(self):
        own = call("install_service_status")
        from_frame = call("shell:windows.drag_region_toggle_maximize", frame=True)
        foreign = call("install_service_status")
        run = self.run_page([from_frame, own, {"action": "wait_posts", "count": 1},
                             {"action": "show_document", "uri": "https://pages.example/"}, foreign,
                             {"action": "wait_ms", "ms": 1000}])
        self.assertEqual([e["source"] for e in run.events("frame_web_message")], [APP + "/"])
        self.assertEqual([e["source"] for e in run.events("web_message_delivered")],
                         [APP + "/", "https://pages.example/"])
        got_own, got_frame, got_foreign = run.answers_to([own, from_frame, foreign])
        self.assertEqual(got_own["ok"], "notRequired")
        # Nothing was posted for the frame or to the foreign page: the host answers its own page only.
        self.assertIsNone(got_frame)
        self.assertIsNone(got_foreign)
        self.assertEqual(len(run.events("post_web_message")), 1)
        self.assert_ended_cleanly(run)

    def test_a_response_that_cannot_be_made_still_answers_the_request(self):
        run = self.run_page([{"action": "fail_next_response", "hresult": "0x8007000e"},
                             {"action": "get", "uri": APP + "/index.html"},
                             {"action": "get", "uri": APP + "/index.html"},
                             {"action": "get", "uri": ASSET + "/logo.png"},
                             {"action": "wait_responses"}])
        self.assertEqual([e["hresult"] for e in run.events("response_creation_failed")], ["0x8007000e"])
        answers = [a for a in run.responses() if a["uri"] == APP + "/index.html"]
        # The fallback made at start answered the one whose response failed; the next was served.
        self.assertEqual([a["status"] for a in answers], [500, 200])
        self.assertEqual(answers[0]["body"], b"")
        # Nothing is served under the asset origin, and its request never reaches the network either.
        self.assertEqual([a["status"] for a in run.responses() if a["uri"] == ASSET + "/logo.png"], [500])
        self.assertEqual(run.events("request_unfiltered"), [])
        self.assert_ended_cleanly(run)

    def test_events_of_a_task_reach_the_subscribed_page(self):
        run = self.run_page([call("shell:events.listen", {"event": "tavlo-operation", "handler": 4242}),
                             {"action": "wait_posts", "count": 1},
                             call("install_product", {"productId": "velsa.talvek"}),
                             {"action": "wait_posts", "count": 2}, {"action": "wait_ms", "ms": 500}])
        answers = list(run.answers().values())
        self.assertEqual(answers[0]["ok"], None)
        install = answers[1]
        self.assertIn("error", install)
        prefix = "window.__tavloShell&&window.__tavloShell.deliver(4242,"
        delivered = [json.loads(e["script"][len(prefix):-1]) for e in run.events("execute_script")
                     if e["script"].startswith(prefix)]
        self.assertEqual({(d["event"], d["id"]) for d in delivered}, {("tavlo-operation", 4242)})
        self.assertEqual(delivered[0]["payload"]["phase"], "queued")
        self.assertEqual(delivered[-1]["payload"]["phase"], "failed")
        self.assertEqual(delivered[-1]["payload"]["message"], install["error"])
        self.assert_ended_cleanly(run)

    def test_navigation_away_is_cancelled_and_no_window_opens(self):
        run = self.run_page([{"action": "navigate", "uri": "https://www.velsaaudio.example/"},
                             {"action": "new_window", "uri": "https://www.velsaaudio.example/"},
                             {"action": "navigate", "uri": APP + "/settings"},
                             {"action": "wait_responses"}])
        self.assertEqual([e["uri"] for e in run.events("navigation_cancelled")],
                         ["https://www.velsaaudio.example/"])
        [new_window] = run.events("new_window")
        self.assertEqual((new_window["handled"], new_window["opened_popup"]), (True, False))
        completed = [(e["uri"], e["success"]) for e in run.events("navigation_completed")]
        self.assertIn((APP + "/settings", True), completed)
        self.assert_ended_cleanly(run)

    def test_a_crashed_browser_process_brings_the_page_back(self):
        for kind in ("render_process_exited", "browser_process_exited"):
            with self.subTest(kind=kind):
                run = self.run_page([{"action": "process_failed", "kind": kind}, {"action": "wait_ms", "ms": 500},
                                     {"action": "wait_responses"}])
                log = run.log()
                failed = next(i for i, e in enumerate(log) if e["event"] == "process_failed")
                again = [e for e in log[failed:] if e["event"] == "navigation_completed" and e["success"]]
                self.assertEqual([e["uri"] for e in again][:1], [APP + "/"])
                # Without its browser process the web view is gone: a new environment makes a new one.
                made_again = [e["event"] for e in log[failed:] if e["event"] in ("controller_closed",
                                                                                 "create_environment")]
                self.assertEqual(made_again[:2], ["controller_closed", "create_environment"]
                                 if kind == "browser_process_exited" else ["controller_closed"])
                self.assert_ended_cleanly(run)

    def test_a_renderer_reported_unresponsive_is_left_to_finish(self):
        run = self.run_page([{"action": "process_failed", "kind": "render_process_unresponsive"},
                             {"action": "wait_ms", "ms": 500}, {"action": "wait_responses"}])
        log = run.log()
        failed = next(i for i, e in enumerate(log) if e["event"] == "process_failed")
        self.assertEqual([e["event"] for e in log[failed:] if e["event"] in ("navigation_starting", "reload",
                                                                             "controller_closed")],
                         ["controller_closed"])
        self.assert_ended_cleanly(run)

    def test_a_missing_runtime_or_a_failing_web_view_is_explained_and_ends_with_1(self):
        cases = [
            ({"action": "fail_environment", "hresult": "0x80070002"}, RUNTIME_MISSING),
            ({"action": "fail_environment", "hresult": "0x80070002", "via": "handler"}, RUNTIME_MISSING),
            ({"action": "fail_controller", "hresult": "0x80004005"},
             "The Microsoft Edge WebView2 Runtime could not open the window (error 0x80004005); install the "
             "WebView2 Runtime again."),
        ]
        for configuration, sentence in cases:
            with self.subTest(configuration=configuration):
                run = StandinRun(self, [], [configuration], close=False, wait=False)
                box, stderr, code = self.dismiss_failure(run.started)
                self.assertEqual(box["text"], sentence)
                self.assertIn(f"Failed to setup app: {sentence}", stderr)
                self.assertEqual(code, 1)
                # The setup step never ran: no update library was started.
                self.assertEqual(run.update_library_calls(), [])

    def test_the_page_maximises_and_drags_the_window(self):
        toggle = call("shell:windows.drag_region_toggle_maximize")
        run = StandinRun(self, [toggle, {"action": "wait_posts", "count": 1},
                                {"action": "wait_ms", "ms": 60000}], close=False, wait=False)
        window = self.screen.probe("wait", WINDOW_CLASS, 20000)
        for _ in range(50):
            if self.screen.probe("state", window["hwnd"])["maximized"]:
                break
            time.sleep(0.1)
        self.assertTrue(self.screen.probe("state", window["hwnd"])["maximized"])
        self.screen.probe("close", window["hwnd"])
        run.finish()
        self.assertEqual([a.get("ok", "no answer") for a in run.answers_to([toggle])], [None])
        # With no button held (the press already released) a drag starts no move, which would wait for
        # a release that already happened.
        drag = call("shell:windows.start_dragging")
        dragged = self.run_page([drag, {"action": "wait_posts", "count": 1}])
        self.assertEqual([a.get("ok", "no answer") for a in dragged.answers_to([drag])], [None])
        self.assert_ended_cleanly(dragged)

    def test_a_development_build_shows_the_development_server_and_answers_its_page(self):
        server = "http://localhost:1420"
        own, app = call("install_service_status"), call("install_service_status")
        run = StandinRun(self, [own, {"action": "wait_posts", "count": 1},
                                {"action": "show_document", "uri": APP + "/"}, app, {"action": "wait_ms", "ms": 1000}],
                         extra_env={"TAVLO_DEV_SERVER": "1"})
        self.assertEqual(run.events("navigation_starting")[0]["uri"], server + "/")
        # The development server's page is not the shell's to serve: only the asset origin is filtered.
        self.assertEqual([e["uri"] for e in run.events("filter_added")], [ASSET + "/*"])
        self.assertEqual(run.answers_to([own, app]), [{"id": json.loads(own["json"])["id"], "ok": "notRequired",
                                                       "document": server + "/"}, None])

    def test_a_second_start_ends_with_0_and_brings_the_first_window_back(self):
        first = StandinRun(self, [{"action": "wait_ms", "ms": 60000}], close=False, wait=False)
        window = self.screen.probe("wait", WINDOW_CLASS, 20000)
        self.assertTrue(self.screen.probe("minimize", window["hwnd"])["minimized"])
        second = StandinRun(self, [], close=False)
        self.assertEqual((second.code, second.stderr), (0, []))
        # It ended before making a window or loading the web view.
        self.assertEqual(second.log(), [])
        self.assertEqual(self.screen.probe("count", WINDOW_CLASS)["count"], 1)
        for _ in range(50):
            state = self.screen.probe("state", window["hwnd"])
            if not state["minimized"]:
                break
            time.sleep(0.1)
        self.assertFalse(state["minimized"])
        self.assertTrue(state["visible"])
        self.assertEqual(self.screen.probe("foreground")["hwnd"], window["hwnd"])
        self.screen.probe("close", window["hwnd"])
        first.finish()
        self.assert_ended_cleanly(first)

    def test_a_start_the_running_instance_does_not_take_brings_its_window_forward_or_fails(self):
        # Something holds the instance but never takes the hand-over: with a window "main" to bring
        # forward, the start ends with 0 and the window is back; without one, it is an error.
        for with_window in (True, False):
            with self.subTest(with_window=with_window):
                holder = subprocess.Popen(["wine", str(PROBE), "hold-instance", INSTANCE_MUTEX,
                                           WINDOW_CLASS if with_window else "-", "40000"],
                                          env=self.screen.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, text=True)
                try:
                    self.assertEqual(json.loads(holder.stdout.readline()), {"held": True})
                    start = self.start(self.folder((STANDIN_LOADER, "WebView2Loader.dll")))
                    if with_window:
                        code, stderr = start.wait(timeout=60)
                        self.assertEqual((code, stderr), (0, []))
                        window = self.screen.probe("wait", WINDOW_CLASS, 5000)
                        self.assertFalse(window["minimized"])
                    else:
                        box, stderr, code = self.dismiss_failure(start)
                        sentence = ("error while building Velsa Tavlo: Velsa Tavlo is already running, but its "
                                    "window could not be brought forward.")
                        self.assertEqual(box["text"], sentence)
                        self.assertEqual((code, stderr), (101, [sentence]))
                finally:
                    holder.kill()
                    holder.wait()
                    holder.stdout.close()

    def test_moving_the_window_tells_the_web_view(self):
        run = StandinRun(self, [], close=False, wait=False)
        window = self.screen.probe("wait", WINDOW_CLASS, 20000)
        run.wait_for("bounds")
        before = len(run.events("parent_moved"))
        self.screen.probe("move", window["hwnd"], window["outer"][0] + 40, window["outer"][1] + 30)
        run.wait_for("parent_moved")
        deadline = time.monotonic() + 10
        while len(run.events("parent_moved")) <= before and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertGreater(len(run.events("parent_moved")), before)
        self.screen.probe("close", window["hwnd"])
        run.finish()
        self.assert_ended_cleanly(run)

    def test_closing_the_window_ends_the_program_with_0_and_one_exit_event(self):
        run = StandinRun(self, [], close=False, wait=False)
        window = self.screen.probe("wait", WINDOW_CLASS, 20000)
        self.screen.probe("close", window["hwnd"])
        run.finish()
        self.assertEqual(run.events("controller_closed"), [{"event": "controller_closed"}])
        self.assert_ended_cleanly(run)


PACKAGE_TOOL = Path(__file__).resolve().parents[2] / "tools" / "package_windows.py"


class Package(LargeScreenCase):
    """The package users unpack: with the WebView2 loader given, tavlo.exe starts from it; anything that
    cannot be the loader is refused."""

    def package(self, out: Path, *arguments):
        return subprocess.run([sys.executable, str(PACKAGE_TOOL), "--bin", str(BIN_DIR), "--version", TAVLO_VERSION,
                               "--out", str(out), *map(str, arguments)], capture_output=True, text=True, timeout=120)

    def test_a_package_with_the_loader_starts_as_far_as_the_runtime(self):
        out = Path(tempfile.mkdtemp(prefix="tavlo-package-"))
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        done = self.package(out, "--webview2-loader", STANDIN_LOADER)
        self.assertEqual(done.returncode, 0, done.stderr)
        name = f"velsa-tavlo-{TAVLO_VERSION}-windows-x64"
        self.assertEqual(done.stdout.splitlines(), [str(out / name), str(out / f"{name}.zip")])
        unpacked = out / "unpacked"
        with zipfile.ZipFile(out / f"{name}.zip") as archive:
            self.assertEqual(sorted(archive.namelist()),
                             sorted(f"{name}/{file}" for file in ("tavlo.exe", "WinSparkle.dll", "WebView2Loader.dll")))
            archive.extractall(unpacked)
        # The loader goes in as it was given, unstripped.
        self.assertEqual((unpacked / name / "WebView2Loader.dll").read_bytes(), STANDIN_LOADER.read_bytes())
        log = unpacked / "standin.jsonl"
        started = self.screen.start(unpacked / name, {"TAVLO_WEBVIEW2_STANDIN_LOG": windows_path(log)})
        self.processes.append(started)
        # The web view was made: the program got past the loader to what only the runtime can show.
        deadline = time.monotonic() + 60
        while "document_created" not in (log.read_text() if log.exists() else "") and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn("document_created", log.read_text())
        window = self.screen.probe("wait", WINDOW_CLASS, 20000)
        self.screen.probe("close", window["hwnd"])
        self.assertEqual(started.wait(), (0, []))

    def test_what_cannot_be_the_loader_is_refused_and_without_one_the_name_says_so(self):
        out = Path(tempfile.mkdtemp(prefix="tavlo-package-"))
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        winsparkle = BIN_DIR / "WinSparkle.dll"
        refused = self.package(out, "--webview2-loader", winsparkle)
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(refused.stderr.splitlines(),
                         [f"package-windows: {winsparkle} cannot be the WebView2 loader because it does not export "
                          "CreateCoreWebView2EnvironmentWithOptions; give the x64 WebView2Loader.dll of Microsoft's "
                          "WebView2 SDK."])
        self.assertEqual(list(out.iterdir()), [])
        without = self.package(out)
        self.assertEqual(without.returncode, 0, without.stderr)
        self.assertEqual(without.stdout.splitlines()[0],
                         str(out / f"velsa-tavlo-{TAVLO_VERSION}-windows-x64-without-webview2-loader"))
        self.assertIn("cannot start until Microsoft's WebView2Loader.dll is put beside it", without.stderr)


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
