"""The real window: its size, the page under its policy, and the command channel with its checks."""

import base64
import hashlib
import json
import time
import unittest

from harness import BIN_DIR
from window_driver import WindowTestCase, wait_until

CONFIGURED_POLICY = ("default-src 'self'; img-src 'self' asset: http://asset.localhost; "
                     "style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src ipc:")


def bundle_hash_source():
    bundles = list((BIN_DIR.parent / "generated" / "front_end" / "dist" / "assets").glob("index-*.js"))
    assert len(bundles) == 1, bundles
    digest = hashlib.sha256(bundles[0].read_bytes()).digest()
    return "'sha256-" + base64.b64encode(digest).decode() + "'"


class WindowPageTest(WindowTestCase):
    def test_window_opens_at_its_size_and_keeps_its_minimum(self):
        self.assertEqual(self.driver.script("return [window.innerWidth, window.innerHeight]"), [1100, 780])
        self.assertEqual(self.driver.script("return document.title"), "Velsa Tavlo")
        self.save_screenshot("window.png")
        inner = "return [window.innerWidth, window.innerHeight]"
        # Resizing works, but not below the minimum.
        self.driver.request("POST", "/window/rect", {"width": 900, "height": 700})
        wait_until(lambda: self.driver.script(inner) == [900, 700], timeout=10, what="a resize to 900 x 700")
        self.driver.request("POST", "/window/rect", {"width": 400, "height": 300})
        time.sleep(0.5)
        self.assertEqual(self.driver.script(inner), [780, 580])
        self.driver.request("POST", "/window/rect", {"width": 1100, "height": 780})
        wait_until(lambda: self.driver.script(inner) == [1100, 780], timeout=10, what="the original size")

    def test_page_runs_under_the_completed_policy(self):
        # The page cannot fetch even its own origin; the violation report carries the policy text.
        report = self.driver.async_script(
            "const done = arguments[0];"
            "document.addEventListener('securitypolicyviolation', e => done({policy: e.originalPolicy,"
            " directive: e.effectiveDirective}), {once: true});"
            "fetch('/index.html').catch(() => {});")
        self.assertEqual(report["directive"], "connect-src")
        self.assertEqual(report["policy"], CONFIGURED_POLICY + "; script-src 'self' " + bundle_hash_source())

    def test_inline_script_is_blocked(self):
        result = self.driver.async_script(
            "const done = arguments[0]; const seen = [];"
            "document.addEventListener('securitypolicyviolation', e => seen.push(e.effectiveDirective));"
            "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true';"
            "document.body.appendChild(s);"
            "setTimeout(() => done({ran: window.__inlineRan === true, seen}), 300);")
        self.assertFalse(result["ran"])
        self.assertIn("script-src-elem", result["seen"])

    def test_commands_answer_and_reject(self):
        # The shell named the channel's address before the page's scripts ran.
        self.assertEqual(self.driver.script("return window.__tavloChannel"), "ipc://localhost/")
        status, settings = self.driver.call("get_settings")
        self.assertEqual(status, 200)
        self.assertEqual(list(settings)[:3], ["schema", "language", "installVst3"])
        self.assertEqual(settings["schema"], 3)

        self.assertEqual(self.driver.call("install_service_status"), (200, "notRequired"))
        self.assertEqual(self.driver.call("Get_settings"), (400, "Command Get_settings not found"))
        self.assertEqual(self.driver.call("set_update_activity", {"busy": "yes"})[0], 400)
        self.assertEqual(self.driver.call("set_update_activity", {"busy": False}), (200, None))

    def test_events_of_a_task_reach_the_subscribed_page(self):
        # Record what the shell delivers to one subscribed handler, then run a task command whose
        # operation fails (the service cannot be reached) after it reported itself queued.
        self.driver.script(
            "window.__seen = []; const deliver = window.__tavloShell.deliver;"
            "window.__tavloShell.deliver = (id, event) => { if (id === 4242) window.__seen.push(JSON.stringify(event));"
            " else deliver(id, event); }; return null")
        self.assertEqual(self.driver.call("shell:events.listen", {"event": "tavlo-operation", "handler": 4242}), (200, None))
        status, rejection = self.driver.call("install_product", {"productId": "velsa.talvek"})
        self.assertEqual(status, 400)
        self.assertIsInstance(rejection, str)
        seen = wait_until(lambda: (lambda s: s if any(e["payload"]["phase"] == "failed" for e in s) else None)(
            [json.loads(text) for text in self.driver.script("return window.__seen")]), what="the failed phase")
        self.assertEqual({e["event"] for e in seen}, {"tavlo-operation"})
        self.assertEqual({e["id"] for e in seen}, {4242})
        self.assertEqual(seen[0]["payload"]["phase"], "queued")
        # Kept as the page received it: the driver's own JSON does not keep the order of keys.
        self.assertEqual(list(seen[-1]["payload"]), ["productId", "phase", "progress", "message"])
        self.assertEqual(seen[-1]["payload"], {"productId": "velsa.talvek", "phase": "failed",
                                               "progress": seen[-1]["payload"]["progress"], "message": rejection})
        self.driver.call("shell:events.unlisten", {"event": "tavlo-operation", "handler": 4242})

    def test_builtin_commands_follow_the_grants(self):
        self.assertEqual(self.driver.call("shell:events.listen", {"event": "tavlo-operation", "handler": 99}), (200, None))
        self.assertEqual(self.driver.call("shell:events.unlisten", {"event": "tavlo-operation", "handler": 99}), (200, None))
        for refused in ("shell:windows.set_title", "shell:windows.close", "shell:webviews.create", "shell:application.hide"):
            self.assertEqual(self.driver.call(refused), (400, f"Command {refused} not allowed for this page"))

    def test_page_uses_the_header_frame(self):
        labels = self.driver.script(
            "return [...document.querySelectorAll('.primary-nav button')].map(b => [b.textContent,"
            " b.getAttribute('aria-current')])")
        self.assertEqual(labels, [["Your Products", "page"], ["Explore", None]])
        # The symbol loads from the page's own origin under img-src.
        self.assertTrue(self.driver.script("const mark = document.querySelector('.brand-mark');"
                                           " return mark.complete && mark.naturalWidth > 0"))

    def test_navigation_away_is_refused(self):
        self.driver.script("window.location.href = 'https://example.com/'; return null")
        self.driver.script("return null")
        wait_until(lambda: self.driver.script("return document.readyState") == "complete", what="the page")
        self.assertTrue(self.driver.script("return location.href").startswith("tavlo://localhost/"))


class SmallScreenTest(WindowTestCase):
    """A screen lower than the first size plus a title bar: the window opens smaller, its width kept."""
    SCREEN = "1366x768x24"

    def test_first_size_fits_the_screen(self):
        width, height = self.driver.script("return [window.innerWidth, window.innerHeight]")
        self.assertEqual(width, 1100)
        self.assertLess(height, 768)
        self.assertGreaterEqual(height, 580)


class TinyScreenTest(WindowTestCase):
    """A screen smaller than the minimum in both ways: the window opens at its minimum, not below."""
    SCREEN = "700x500x24"

    def test_first_size_stops_at_the_minimum(self):
        self.assertEqual(self.driver.script("return [window.innerWidth, window.innerHeight]"), [780, 580])


if __name__ == "__main__":
    unittest.main()
