"""The stand-in WebView2Loader.dll under Wine, driven by tavlo-webview2-standin-driver.exe: it serves a
host only through its filters, with requests that lack what the runtime documents may be missing,
calls back only from the UI thread's message loop, waits for deferred answers, carries web messages of
the top document only, cancels and completes navigations as the runtime does, refuses calls from other
threads, and fails environment and controller creation as scripted."""

import base64
import json
import os
import unittest
from pathlib import Path

from webview2_standin_harness import RPC_E_WRONG_THREAD, PrivateDisplay, StandinRun, events, windows_path

STANDIN_DIR = Path(os.environ["TAVLO_WEBVIEW2_STANDIN_DIR"])
DRIVER = STANDIN_DIR / "tavlo-webview2-standin-driver.exe"
WINE_RUN = os.environ["TAVLO_WINE_RUN"]
WINEPREFIX = os.environ["TAVLO_WINEPREFIX"]

PAGE_ACTIONS = [
    {"action": "get", "uri": "http://tavlo.localhost/assets/app.js", "context": "script"},
    {"action": "get", "uri": "http://tavlo.localhost/missing"},
    {"action": "post", "uri": "http://ipc.localhost/get_settings", "body": "{}"},
    {"action": "post", "uri": "http://tavlo.localhost/form", "body": "a=1"},
    {"action": "get", "uri": "http://elsewhere.localhost/x"},
    {"action": "wait_responses"},
    {"action": "new_window", "uri": "https://example.com/"},
    {"action": "navigate", "uri": "https://example.com/"},
    {"action": "message", "json": "{\"hello\":1}"},
    {"action": "message", "json": "{\"frame\":1}", "frame": True},
    {"action": "wait_posts", "count": 1},
    {"action": "process_failed", "kind": "render_process_exited"},
    {"action": "wait_responses"},
    "not json\n",
    {"action": "fly"},
    {"action": "window_close"},
]


def body(response) -> bytes:
    return base64.b64decode(response["body_base64"])


def position(log, predicate) -> int:
    return next(i for i, entry in enumerate(log) if predicate(entry))


class WebView2StandinTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = PrivateDisplay().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)

    def setUp(self):
        self.standin = StandinRun(DRIVER, STANDIN_DIR, WINE_RUN, WINEPREFIX, self.display.display)

    def tearDown(self):
        self.standin.close()

    def run_driver(self, mode, actions=(), user_data=True):
        arguments = [mode] + ([windows_path(self.standin.folder / "profile")] if user_data else [])
        result = self.standin.run(arguments, actions)
        self.assertNotIn("synchronous", result.stdout)
        return result, self.standin.log()

    def test_a_host_is_served_through_filters_and_answers_through_the_deferral(self):
        result, log = self.run_driver("host", PAGE_ACTIONS)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue((self.standin.folder / "profile").is_dir())

        # Settings, bounds and filters come before the first navigation, which the host made.
        first = position(log, lambda e: e["event"] == "navigation_starting")
        before = log[:first]
        self.assertEqual({(e["name"], e["value"]) for e in events(before, "settings")},
                         {("IsStatusBarEnabled", False), ("AreDevToolsEnabled", False),
                          ("AreHostObjectsAllowed", False), ("IsZoomControlEnabled", False)})
        self.assertEqual([e["uri"] for e in events(before, "filter_added")],
                         ["http://tavlo.localhost/*", "http://ipc.localhost/*"])
        self.assertEqual(events(before, "bounds"), [{"event": "bounds", "left": 0, "top": 0, "right": 800,
                                                     "bottom": 600}])
        self.assertEqual(events(before, "script_added")[0]["script"], "window.driver = true")
        self.assertIn("script_id 1", result.stdout)

        requests = {e["id"]: e for e in events(log, "request")}
        responses = {e["id"]: e for e in events(log, "response")}
        by_uri = {e["uri"]: responses[e["id"]] for e in requests.values()}
        document = by_uri["http://tavlo.localhost/index.html"]
        self.assertEqual((document["status"], document["reason"], body(document)), (200, "OK", b"page /index.html"))
        self.assertEqual(document["headers"], [["Content-Type", "text/html"], ["X-Driver", "1"],
                                               ["Cache-Control", "no-store"]])
        self.assertEqual(next(e for e in requests.values() if e["uri"].endswith("app.js"))["context"], "script")
        self.assertEqual(by_uri["http://tavlo.localhost/missing"]["status"], 404)

        # A cross-origin POST reaches the host without its Origin header and without its body, as the runtime
        # may give it; the answer the host gave later through the deferral is the one the page got.
        post = next(e for e in requests.values() if e["uri"].startswith("http://ipc.localhost/"))
        self.assertNotIn("origin", [name.lower() for name, _ in post["headers"]])
        self.assertIsNone(post["body_base64"])
        self.assertEqual(json.loads(body(responses[post["id"]])), {"origin": "", "body": ""})
        same_origin = next(e for e in requests.values() if e["uri"] == "http://tavlo.localhost/form")
        self.assertEqual(base64.b64decode(same_origin["body_base64"]), b"a=1")

        # Without a filter the host never sees the request.
        self.assertEqual([e["uri"] for e in events(log, "request_unfiltered")], ["http://elsewhere.localhost/x"])
        self.assertNotIn("http://elsewhere.localhost/x", by_uri)

        self.assertEqual(events(log, "new_window")[0]["opened_popup"], False)
        away = [e for e in events(log, "navigation_completed") if e["uri"] == "https://example.com/"]
        self.assertEqual([(e["success"], e["web_error_status"]) for e in away], [(False, 14)])
        self.assertEqual(len(events(log, "navigation_cancelled")), 1)

        # Only the top document's message reached the host, which answered it to the top document.
        self.assertEqual([e["source"] for e in events(log, "web_message_delivered")],
                         ["http://tavlo.localhost/index.html"])
        self.assertEqual([e["source"] for e in events(log, "frame_web_message")],
                         ["http://tavlo.localhost/index.html"])
        self.assertEqual(events(log, "post_web_message"), [{"event": "post_web_message", "json": "{\"hello\":1}",
                                                            "document": "http://tavlo.localhost/index.html"}])
        self.assertEqual([e["document"] for e in events(log, "page_received_message")],
                         ["http://tavlo.localhost/index.html"])
        self.assertIn("execute_script null", result.stdout)

        # The process failure made the host reload: the app page was requested and created again.
        failed = position(log, lambda e: e["event"] == "process_failed")
        after = log[failed:]
        self.assertEqual(len(events(after, "reload")), 1)
        self.assertEqual([e["uri"] for e in events(after, "document_created")],
                         ["http://tavlo.localhost/index.html"])

        self.assertEqual([e["line"] for e in events(log, "script_error")], [14, 15])
        self.assertEqual(events(log, "request_passed_on"), [])
        closed = position(log, lambda e: e["event"] == "window_close_requested")
        self.assertEqual(sorted(e["object"] for e in events(log[closed:], "released")),
                         ["ICoreWebView2", "ICoreWebView2Controller", "ICoreWebView2Environment"])
        self.assertEqual(events(log, "wrong_thread"), [])

    def test_calls_from_another_thread_are_refused_and_recorded(self):
        result, log = self.run_driver("wrong-thread", [
            {"action": "post", "uri": "http://ipc.localhost/ping", "body": "1"},
            {"action": "wait_responses"},
            {"action": "window_close"},
        ])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for method in ("Navigate", "put_IsScriptEnabled", "Complete"):
            self.assertIn(f"wrong_thread {method} {RPC_E_WRONG_THREAD}", result.stdout)
        self.assertEqual([e["method"] for e in events(log, "wrong_thread")],
                         ["ICoreWebView2::Navigate", "ICoreWebView2Settings::put_IsScriptEnabled",
                          "ICoreWebView2Deferral::Complete"])
        # The refused calls changed nothing; the answer given on the UI thread afterwards still arrived.
        self.assertNotIn("http://tavlo.localhost/from-another-thread",
                         [e["uri"] for e in events(log, "navigation_starting")])
        self.assertNotIn({"event": "settings", "name": "IsScriptEnabled", "value": False}, log)
        answer = next(e for e in events(log, "response") if e["uri"] == "http://ipc.localhost/ping")
        self.assertEqual(answer["status"], 200)

    def test_creation_fails_as_scripted_or_without_a_single_threaded_apartment(self):
        cases = [
            ("no runtime", "host", {"action": "fail_environment", "hresult": "0x80070002"},
             "environment 0x80070002", "environment_failed", "return"),
            ("environment fails later", "host",
             {"action": "fail_environment", "hresult": "0x80004005", "via": "handler"},
             "environment 0x80004005", "environment_failed", "handler"),
            ("controller fails", "host", {"action": "fail_controller", "hresult": "0x80004005"},
             "controller 0x80004005", "controller_failed", None),
            ("multithreaded apartment", "mta", None, "environment 0x80010106", "environment_failed", "return"),
            ("no COM", "no-com", None, "environment 0x800401f0", "environment_failed", "return"),
        ]
        for label, mode, action, line, event, via in cases:
            with self.subTest(label):
                self.standin.log_path.unlink(missing_ok=True)
                result, log = self.run_driver(mode, [action] if action else [])
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(line, result.stdout.splitlines())
                failure = events(log, event)
                self.assertEqual(failure[0]["hresult"], line.split()[1])
                if via:
                    self.assertEqual(failure[0]["via"], via)
                self.assertEqual(events(log, "navigation_starting"), [])

    def test_without_a_user_data_folder_the_runtime_default_is_beside_the_executable(self):
        result, log = self.run_driver("host", [{"action": "window_close"}], user_data=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIsNone(events(log, "create_environment")[0]["user_data_folder"])
        self.assertTrue(events(log, "environment_created")[0]["user_data_folder"].endswith(
            "tavlo-webview2-standin-driver.exe.WebView2"))
        self.assertTrue((self.standin.folder / "tavlo-webview2-standin-driver.exe.WebView2").is_dir())


if __name__ == "__main__":
    unittest.main()
