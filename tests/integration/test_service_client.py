"""Start-up of the HTTPS client in tavlo-headless, and the stand-in service's own checks of what it is sent."""

import hashlib
import json
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request
from pathlib import Path

from harness import BIN_DIR, SOURCE_DIR, Profile

sys.path.insert(0, str(SOURCE_DIR / "tests" / "service"))
from standin_service import EXPECTED_USER_AGENT, StandinService, builtin_catalogue  # noqa: E402

GOOD_BODY = b'{"deviceId":"d-1","platform":"windows-x64","product":"velsa.talvek","schema":1}'


class StartupClientTest(unittest.TestCase):
    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.profile = Profile(Path(self._folder.name))

    def tearDown(self):
        self._folder.cleanup()

    def run_headless(self, **env):
        return subprocess.run([str(BIN_DIR / "tavlo-headless")], input="", capture_output=True, text=True,
                              env=self.profile.env(**env), timeout=60)

    def test_an_unusable_extra_root_ends_start_up(self):
        not_pem = Path(self._folder.name) / "not-a-certificate.pem"
        not_pem.write_text("hello\n")
        for path, detail in ((not_pem, f"{not_pem} holds no PEM certificate"),
                             (Path(self._folder.name) / "missing.pem", "Could not read ")):
            with self.subTest(path=path.name):
                result = self.run_headless(TAVLO_EXTRA_CA_FILE=str(path))
                self.assertEqual(result.returncode, 101)
                self.assertTrue(result.stderr.startswith(
                    "secure networking must initialise: Could not initialise secure networking: " + detail),
                    result.stderr)
                self.assertEqual(result.stdout, "")

    def test_the_stand_in_root_is_accepted(self):
        with StandinService() as service:
            result = self.run_headless(TAVLO_EXTRA_CA_FILE=service.ca_file, TAVLO_SERVICE_BASE_URL=service.base_url)
        self.assertEqual(result.returncode, 0, result.stderr)


class StandinChecksTest(unittest.TestCase):
    """The stand-in refuses what the application must never send, so other tests can rely on it."""

    @classmethod
    def setUpClass(cls):
        cls.service = StandinService()
        cls.context = ssl.create_default_context(cafile=cls.service.ca_file)

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def setUp(self):
        self.service.clear()

    def send(self, path, body=None, headers=None):
        request = urllib.request.Request(self.service.base_url + path, data=body, method="POST" if body else "GET")
        request.add_header("User-Agent", EXPECTED_USER_AGENT)
        request.add_header("Accept", "*/*")
        if body is not None:
            request.add_header("Content-Type", "application/json")
        for name, value in (headers or {}).items():
            request.add_header(name, value)
        try:
            with urllib.request.urlopen(request, context=self.context) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def test_bodies_and_headers_that_break_the_rules_are_refused(self):
        cases = {
            "unsorted keys": (b'{"schema":1,"deviceId":"d","platform":"windows-x64","product":"velsa.talvek"}', {}),
            "spaces": (b'{"deviceId": "d","platform":"windows-x64","product":"velsa.talvek","schema":1}', {}),
            "schema as text": (b'{"deviceId":"d","platform":"windows-x64","product":"velsa.talvek","schema":"1"}', {}),
            "no product": (b'{"deviceId":"d","platform":"windows-x64","schema":1}', {}),
            "authorization": (GOOD_BODY, {"Authorization": "Bearer t"}),
            "compression": (GOOD_BODY, {"Accept-Encoding": "gzip"}),
            "user agent": (GOOD_BODY, {"User-Agent": "curl/8"}),
        }
        for name, (body, headers) in cases.items():
            with self.subTest(name):
                status, answer = self.send("/downloads/authorise", body, headers)
                self.assertEqual(status, 400)
                self.assertEqual(json.loads(answer)["error"]["code"], "standin_bad_request")
                self.assertTrue(self.service.requests()[-1].problems)
        status, answer = self.send("/downloads/authorise", GOOD_BODY)
        self.assertEqual(status, 200, answer)
        self.assertEqual(self.service.requests()[-1].problems, [])

    def test_installers_match_the_catalogue_and_tokens_serve_one_download(self):
        release = next(p for p in builtin_catalogue()["products"] if p["id"] == "velsa.talvek")["platforms"]["windows-x64"]
        grant = json.loads(self.send("/downloads/authorise", GOOD_BODY)[1])
        path = grant["downloadPath"]
        self.assertEqual(self.send(path)[0], 401)  # no token
        bearer = {"Authorization": "Bearer " + grant["token"]}
        status, data = self.send(path, headers=bearer)
        self.assertEqual(status, 200)
        self.assertEqual(len(data), release["size"])
        self.assertEqual(hashlib.sha256(data).hexdigest(), release["sha256"])
        self.assertEqual(self.send(path, headers=bearer)[0], 401)  # used up

        self.service.register_download(path, b"registered bytes")
        grant = json.loads(self.send("/downloads/authorise", GOOD_BODY)[1])
        self.assertEqual(self.send(path, headers={"Authorization": "Bearer " + grant["token"]}), (200, b"registered bytes"))

    def test_credentials_answer_for_the_asking_device(self):
        body = b'{"deviceId":"d-1","product":"velsa.talvek","schema":1}'
        archive = json.loads(self.send("/archive/credential", body)[1])
        self.assertEqual(list(archive), ["schema", "product", "ownerId", "keyId", "key"])
        self.assertRegex(archive["ownerId"], "^owner_[0-9a-f]{64}$")
        self.assertRegex(archive["key"], "^[0-9a-f]{64}$")
        transfer = json.loads(self.send("/archive/transfer-credential", body)[1])
        self.assertEqual((transfer["schema"], transfer["product"], transfer["deviceId"]), (1, "velsa.talvek", "d-1"))


if __name__ == "__main__":
    unittest.main()
