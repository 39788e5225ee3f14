"""The real window against other origins: a foreign fetch, a foreign frame and a page of another origin
calling the command channel are each refused; a development build can show the development server's
page instead of the embedded one."""

import socket
import threading
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from window_driver import WindowTestCase, wait_until



def violation(attempt):
    """A script that resolves with the first policy violation the page reports after running the
    attempt, or null."""
    return ("const done = arguments[0];"
            "document.addEventListener('securitypolicyviolation', e => done([e.effectiveDirective, e.blockedURI]),"
            " {once: true}); setTimeout(() => done(null), 3000);" + attempt)


# A channel call made from whatever page the driver is in; answers [status, text] or [0, failure].
CALL = ("const [command, contentType, done] = arguments;"
        "fetch('ipc://localhost/' + command, {method: 'POST', body: '{}', headers: {'Content-Type': contentType}})"
        ".then(r => r.text().then(t => done([r.status, t])), e => done([0, String(e)]));")


class ForeignOriginsTest(WindowTestCase):
    def test_foreign_fetch_frame_and_page_are_each_refused(self):
        # A fetch to another address: the policy refuses it before any connection.
        refused = self.driver.async_script(violation("fetch('https://example.com/data').catch(() => {})"))
        self.assertEqual(refused, ["connect-src", "https://example.com/data"])

        # A frame of another address: refused as well, and nothing of it loads.
        refused = self.driver.async_script(violation(
            "const f = document.createElement('iframe'); f.id = 'foreign';"
            " f.src = 'https://example.com/'; document.body.appendChild(f);"))
        self.assertEqual(refused[0], "frame-src")
        self.assertTrue(refused[1].startswith("https://example.com"), refused)

        # A page of another origin in the window: a sandboxed frame has an opaque origin of its own.
        self.driver.script("const f = document.createElement('iframe'); f.id = 'opaque';"
                           " f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = '<p>elsewhere</p>';"
                           " document.body.appendChild(f); return null")
        wait_until(lambda: self.driver.script(
            "const f = document.getElementById('opaque'); return f.contentDocument === null"
            " && f.getAttribute('srcdoc') !== null"), what="the sandboxed frame")
        frame = self.driver.request("POST", "/element", {"using": "css selector", "value": "#opaque"})
        self.driver.request("POST", "/frame", {"id": frame})
        try:
            self.assertEqual(self.driver.script("return origin"), "null")
            # Its calls are refused with the text that names the command, and nothing runs.
            for command, content_type in (("get_settings", "text/plain"), ("save_settings", "application/json"),
                                          ("shell:events.listen", "text/plain")):
                status, text = self.driver.async_script(CALL, command, content_type)
                self.assertEqual([status, text], [400, f'"Command {command} not allowed for this page"'])
        finally:
            self.driver.request("POST", "/frame/parent")
        self.driver.script("document.getElementById('opaque').remove(); document.getElementById('foreign').remove();"
                           " return null")
        self.save_screenshot("origins-refused.png")
        # The application's own page still reaches the commands.
        self.assertEqual(self.driver.call("install_service_status"), (200, "notRequired"))


DEV_PORT = 1420
DEV_PAGE = b"""<!doctype html><html><head><title>Velsa Tavlo (development)</title></head>
<body><header class="app-header">from the development server</header></body></html>"""


class DevServerPage(BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(DEV_PAGE)))
        self.end_headers()
        self.wfile.write(DEV_PAGE)

    def log_message(self, *args):
        pass


class DevServerWindowTest(WindowTestCase):
    """A development build started with TAVLO_DEV_SERVER=1 shows the page of the development server on
    port 1420, and its command channel answers that page."""

    @classmethod
    def prepare(cls, profile):
        try:
            cls.server = ThreadingHTTPServer(("127.0.0.1", DEV_PORT), DevServerPage)
        except OSError as error:
            raise unittest.SkipTest(f"port {DEV_PORT} is taken ({error}); a development server may be running")
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        return {"TAVLO_DEV_SERVER": "1"}

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.shutdown()
        cls.server.server_close()

    def test_the_window_shows_the_development_page_and_answers_its_calls(self):
        self.assertEqual(self.driver.script("return location.href"), f"http://localhost:{DEV_PORT}/")
        status, settings = self.driver.call("get_settings")
        self.assertEqual(status, 200)
        self.assertEqual(settings["schema"], 3)
        self.assertEqual(self.driver.call("shell:windows.set_title"),
                         (400, "Command shell:windows.set_title not allowed for this page"))
        # Navigation away from the development server's origin is still refused.
        self.driver.script("window.location.href = 'tavlo://localhost/'; return null")
        self.driver.script("return null")
        self.assertEqual(self.driver.script("return location.href"), f"http://localhost:{DEV_PORT}/")
        self.save_screenshot("dev-server-page.png")


if __name__ == "__main__":
    unittest.main()
