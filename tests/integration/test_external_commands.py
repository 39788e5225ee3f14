"""open_external and choose_directory through tavlo-headless, with stand-in xdg-open and zenity.

The real programs need a desktop; stand-ins first on PATH record the exact arguments they were given
and answer as the test tells them."""

import json
import os
import tempfile
import unittest
from pathlib import Path

from harness import ProfileTestCase

INVALID = "This link is invalid."
UNVERIFIED = "Velsa Tavlo only opens verified Velsa Audio links."

# Each stand-in appends its arguments as one JSON line to $FAKE_LOG, writes $FAKE_STDOUT (octal
# escapes allowed) and ends with $FAKE_EXIT.
STAND_IN = """#!/bin/sh
python3 -c 'import json, sys; print(json.dumps(sys.argv[1:]))' "$@" >> "$FAKE_LOG"
printf "${FAKE_STDOUT:-}"
echo "stand-in noise on standard error" >&2
exit "${FAKE_EXIT:-0}"
"""


class ExternalCommandsTest(ProfileTestCase):
    def setUp(self):
        super().setUp()
        self.fake_bin = self.profile.root / "fake-bin"
        self.fake_bin.mkdir()
        for name in ("xdg-open", "zenity"):
            program = self.fake_bin / name
            program.write_text(STAND_IN)
            program.chmod(0o755)
        self.log = self.profile.root / "calls.jsonl"

    def run_calls(self, calls, path=None, **env):
        """Runs the calls in one harness; gives the answers and the recorded argument lists."""
        if self.log.exists():
            self.log.unlink()
        path = path if path is not None else f"{self.fake_bin}:{os.environ['PATH']}"
        harness = self.headless(PATH=path, FAKE_LOG=str(self.log), **env)
        answers = [harness.call(cmd, args) for cmd, args in calls]
        self.assertEqual(harness.close(), 0)
        recorded = [json.loads(line) for line in self.log.read_text().splitlines()] if self.log.exists() else []
        return answers, recorded

    def test_verified_links_are_handed_over_as_serialised(self):
        cases = [
            (" \n https://velsaaudio.example/products/talvek \r\n", "https://velsaaudio.example/products/talvek"),
            ("https://velsaaudio.example", "https://velsaaudio.example/"),
            ("HTTPS://VELSAAUDIO.EXAMPLE/Docs", "https://velsaaudio.example/Docs"),
            ("https://shop.eu.velsaaudio.example/a b", "https://shop.eu.velsaaudio.example/a%20b"),
            ("https://velsaaudio.example:8443/x?y=1#z", "https://velsaaudio.example:8443/x?y=1#z"),
            ("https://velsaaudio.example:443/", "https://velsaaudio.example/"),
            # International names reach the opener in their ASCII form, as a browser writes them.
            ("https://café.velsaaudio.example/", "https://xn--caf-dma.velsaaudio.example/"),
            ("https://caf%C3%A9.velsaaudio.example/", "https://xn--caf-dma.velsaaudio.example/"),
            ("https://ｖｅｌｓａａｕｄｉｏ.example/", "https://velsaaudio.example/"),
            ("https://shop\u3002velsaaudio.example/", "https://shop.velsaaudio.example/"),
            ("https://velsa\u00adaudio.example/", "https://velsaaudio.example/"),
        ]
        answers, recorded = self.run_calls(
            [("open_external", {"url": link}) for link, _ in cases], FAKE_STDOUT="not a protocol line\\n")
        # The opener's standard output never reaches the harness's own: every line still parsed.
        self.assertEqual([answer.get("ok", answer) for answer in answers], [None] * len(cases))
        self.assertEqual(recorded, [[href] for _, href in cases])

    def test_other_links_are_refused_without_starting_the_opener(self):
        cases = [
            ("http://velsaaudio.example/", UNVERIFIED),
            ("https://evilvelsaaudio.example/", UNVERIFIED),
            ("https://velsaaudio.example.com/", UNVERIFIED),
            ("https://velsaaudio.example./", UNVERIFIED),
            ("https://velsaaudio.example@evil.example/", UNVERIFIED),
            ("mailto:info@velsaaudio.example", UNVERIFIED),
            ("file:///etc/passwd", UNVERIFIED),
            ("https://192.0.2.10/", UNVERIFIED),
            ("https://[::1]/", UNVERIFIED),
            ("", INVALID),
            ("   ", INVALID),
            ("velsaaudio.example/products", INVALID),
            ("https://", INVALID),
            ("https://velsaaudio.example:99999/", INVALID),
            ("https://xn--zz.velsaaudio.example/", INVALID),
            ("https://shop\u00a0eu.velsaaudio.example/", INVALID),
            ("file://a b/", INVALID),
            ("https://café.example/", UNVERIFIED),
        ]
        answers, recorded = self.run_calls([("open_external", {"url": link}) for link, _ in cases])
        self.assertEqual([answer.get("error") for answer in answers], [text for _, text in cases])
        self.assertEqual(recorded, [])

    def test_opener_failures(self):
        answers, _ = self.run_calls([("open_external", {"url": "https://velsaaudio.example/"})], FAKE_EXIT="4")
        self.assertEqual(answers[0].get("error"), "Could not open the link.")
        answers, _ = self.run_calls([("open_external", {"url": "https://velsaaudio.example/"})],
                                    path=str(self.profile.root / "empty"))
        self.assertEqual(answers[0].get("error"), "Could not open the link: program not found")

    def test_folder_chooser_answers(self):
        cases = [
            ({"FAKE_STDOUT": "  /home/user/My Plug-ins \\n"}, {"ok": "/home/user/My Plug-ins"}),
            ({"FAKE_STDOUT": "/data/caf\\351\\n"}, {"ok": "/data/caf\ufffd"}),
            ({"FAKE_STDOUT": "\\n"}, {"ok": None}),
            ({"FAKE_STDOUT": "/ignored\\n", "FAKE_EXIT": "1"}, {"ok": None}),
        ]
        for env, expected in cases:
            with self.subTest(env=env):
                answers, recorded = self.run_calls([("choose_directory", {})], **env)
                self.assertEqual({k: v for k, v in answers[0].items() if k != "id"}, expected)
                self.assertEqual(recorded, [["--file-selection", "--directory"]])

    def test_folder_chooser_missing(self):
        answers, _ = self.run_calls([("choose_directory", {})], path=str(self.profile.root / "empty"))
        self.assertEqual(answers[0].get("error"), "Could not open the folder chooser: program not found")


if __name__ == "__main__":
    unittest.main()
