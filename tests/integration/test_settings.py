"""Settings through tavlo-headless: loading, the schema upgrade, the older-file import and save_settings."""

import json
import os
import unittest

from harness import ProfileTestCase

KEYS = ["schema", "language", "installVst3", "installAudioUnit", "customVst3Enabled", "customVst3Directory",
        "contentDirectory", "checkTavloUpdatesAutomatically", "downloadTavloUpdatesAutomatically",
        "installTavloUpdatesAutomatically"]

UPDATE_SERVICE_TEXT = "The Velsa Tavlo update service is not available in this build."
INVALID_ARGS = "invalid args `settings` for command `save_settings`: "


def compact(record: dict) -> bytes:
    """The settings file's bytes for a record: compact, record key order, UTF-8 kept as itself."""
    return json.dumps({key: record[key] for key in KEYS}, separators=(",", ":"), ensure_ascii=False).encode()


class SettingsTest(ProfileTestCase):
    def defaults(self, **changes) -> dict:
        record = {"schema": 3, "language": "en", "installVst3": True, "installAudioUnit": False,
                  "customVst3Enabled": False, "customVst3Directory": "",
                  "contentDirectory": str(self.profile.public / "Documents" / "Velsa Audio"),
                  "checkTavloUpdatesAutomatically": True, "downloadTavloUpdatesAutomatically": False,
                  "installTavloUpdatesAutomatically": True}
        record.update(changes)
        return record

    def write_legacy(self, entries: str):
        self.profile.legacy_settings_file.parent.mkdir(parents=True, exist_ok=True)
        self.profile.legacy_settings_file.write_text(
            f'<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n{entries}\n</PROPERTIES>\n', encoding="utf-8")

    def write_settings_file(self, content: bytes):
        self.profile.tavlo_dir.mkdir(parents=True, exist_ok=True)
        self.profile.settings_file.write_bytes(content)

    def get_settings(self) -> dict:
        harness = self.headless()
        answer = harness.call("get_settings")
        self.assertEqual(harness.close(), 0)
        self.assertIn("ok", answer, answer)
        return answer["ok"]

    def test_defaults_in_record_order_and_nothing_written(self):
        settings = self.get_settings()
        self.assertEqual(list(settings), KEYS)
        self.assertEqual(settings, self.defaults())
        self.assertFalse(self.profile.tavlo_dir.exists())

    def test_schema_three_is_given_as_stored(self):
        stored = b'{"language":"it","schema":3,"theme":{"deep":[[{}]]}}\n'
        self.write_settings_file(stored)
        self.assertEqual(self.get_settings(), self.defaults(language="it"))
        self.assertEqual(self.profile.settings_file.read_bytes(), stored)

    def test_schema_two_is_upgraded_and_rewritten(self):
        self.write_settings_file(b'{"schema":2,"language":"fr","customVst3Directory":"D:\\\\VST3"}')
        expected = self.defaults(language="fr", customVst3Directory="D:\\VST3")
        self.assertEqual(self.get_settings(), expected)
        self.assertEqual(self.profile.settings_file.read_bytes(), compact(expected))

    def test_schema_two_that_fails_validation_keeps_the_file(self):
        stored = b'{"schema":2,"installVst3":false,"installAudioUnit":false}'
        self.write_settings_file(stored)
        self.assertEqual(self.get_settings(), self.defaults(installVst3=False))
        self.assertEqual(self.profile.settings_file.read_bytes(), stored)

    def test_older_file_is_imported_and_written(self):
        self.write_legacy('  <VALUE name="installVst3" val="TRUE"/>\n'
                          '  <VALUE name="installAudioUnit" val="yes"/>\n'
                          '  <VALUE name="customVst3Enabled" val=" 1"/>\n'
                          '  <VALUE name="customVst3Directory" val="  /opt/vst3 &amp; more  "/>\n'
                          '  <VALUE name="autoDownloadUpdates" val="1"/>\n'
                          '  <VALUE name="language" val="de"/>\n'
                          '  <VALUE name="language" val=" pt_BR "/>\n'
                          '  <value name="autoCheckUpdates" val="false"/>\n')
        expected = self.defaults(language="pt", customVst3Directory="/opt/vst3 & more",
                                 downloadTavloUpdatesAutomatically=True)
        self.assertEqual(self.get_settings(), expected)
        self.assertEqual(self.profile.settings_file.read_bytes(), compact(expected))
        # The older file is only read; the written settings file now wins.
        self.write_legacy('<VALUE name="language" val="es"/>')
        self.assertEqual(self.get_settings(), expected)

    def test_refused_import_is_given_but_not_written(self):
        self.write_legacy('<VALUE name="installVst3" val="false"/><VALUE name="installAudioUnit" val="0"/>')
        for _ in range(2):
            self.assertEqual(self.get_settings(), self.defaults(installVst3=False))
            self.assertFalse(self.profile.settings_file.exists())

    def test_unusable_settings_files_fall_back(self):
        """Each unusable file gives the defaults and stays as it is; with an older file present the
        import replaces it (a folder cannot be replaced and stays)."""
        cases = {
            "byte-order mark": b'\xef\xbb\xbf{"schema":3,"language":"de"}',
            "truncated": b'{"schema":3,"language":"d',
            "nested brackets": b"[" * 10000,
            "text after the value": b'{"schema":3,"language":"de"} x',
            "schema 4": b'{"schema":4,"language":"de"}',
            "not UTF-8": b'{"schema":3,"language":"\xff"}',
            "duplicate key": b'{"schema":3,"language":"de","language":"fr"}',
        }
        for name, content in cases.items():
            with self.subTest(name):
                self.write_settings_file(content)
                self.assertEqual(self.get_settings(), self.defaults())
                self.assertEqual(self.profile.settings_file.read_bytes(), content)
                self.write_legacy('<VALUE name="language" val="es"/>')
                self.assertEqual(self.get_settings(), self.defaults(language="es"))
                self.assertEqual(self.profile.settings_file.read_bytes(), compact(self.defaults(language="es")))
                self.profile.legacy_settings_file.unlink()

    def test_settings_file_that_is_a_folder(self):
        self.profile.settings_file.mkdir(parents=True)
        self.assertEqual(self.get_settings(), self.defaults())
        self.write_legacy('<VALUE name="language" val="es"/>')
        self.assertEqual(self.get_settings(), self.defaults(language="es"))
        self.assertTrue(self.profile.settings_file.is_dir())

    @unittest.skipIf(os.geteuid() == 0, "root reads a file without read permission")
    def test_unreadable_settings_file(self):
        content = compact(self.defaults(language="de"))
        self.write_settings_file(content)
        self.profile.settings_file.chmod(0)
        self.addCleanup(self.profile.settings_file.chmod, 0o600)
        self.assertEqual(self.get_settings(), self.defaults())

    def test_save_settings_rejections_reach_the_page_exactly(self):
        harness = self.headless()
        cases = [
            ({}, INVALID_ARGS + "command save_settings missing required key settings"),
            ({"settings": "{}"}, INVALID_ARGS + 'invalid type: string "{}", expected struct TavloSettings'),
            ({"settings": None}, INVALID_ARGS + "invalid type: null, expected struct TavloSettings"),
            ({"settings": {"schema": 256}}, INVALID_ARGS + "invalid value: integer `256`, expected u8"),
            ({"settings": {"schema": 3.0}}, INVALID_ARGS + "invalid type: floating point `3.0`, expected u8"),
            ({"settings": {"schema": 2 ** 64}},
             INVALID_ARGS + "invalid value: integer `18446744073709551616`, expected u8"),
            ({"settings": {"installVst3": "true"}},
             INVALID_ARGS + 'invalid type: string "true", expected a boolean'),
            ({"settings": {"customVst3Directory": None}}, INVALID_ARGS + "invalid type: null, expected a string"),
            ({"settings": [3, "en", True, False, False, "", "", True, False, True, 0]},
             INVALID_ARGS + "invalid length 11, expected fewer elements in array"),
            ({"settings": {"language": "EN"}}, "The Tavlo settings are invalid."),
            ({"settings": {"schema": 2, "customVst3Enabled": True}}, "The Tavlo settings are invalid."),
            ({"settings": {"installVst3": False}}, "The Tavlo settings are invalid."),
            ({"settings": {"customVst3Enabled": True, "customVst3Directory": " \t "}},
             "Choose a custom VST3 directory or disable the custom path."),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assertEqual(harness.call("save_settings", args), {"id": harness._next_id, "error": text})
        harness.send("save_settings", raw=json.dumps({"id": 99, "cmd": "save_settings", "bytes": "AAE="}))
        bytes_call = harness.wait_answer(99)
        self.assertEqual(bytes_call["error"], INVALID_ARGS + "command save_settings expected a value for key "
                                                             "settings but the IPC call used a bytes payload")
        self.assertEqual(harness.close(), 0)
        self.assertFalse(self.profile.settings_file.exists())

    def test_save_settings_writes_before_the_update_service_refuses(self):
        # A build without an update library: the one named here does not exist.
        harness = self.headless(TAVLO_UPDATE_LIBRARY=str(self.profile.root / "missing" / "WinSparkle.so"))
        cases = [
            ({}, self.defaults()),
            ({"theme": "dark", "language": "fr", "installVst3": False, "installAudioUnit": True,
              "customVst3Enabled": True, "customVst3Directory": "  /opt/my vst3 ", "contentDirectory": ""},
             self.defaults(language="fr", installVst3=False, installAudioUnit=True, customVst3Enabled=True,
                           customVst3Directory="  /opt/my vst3 ", contentDirectory="")),
            ([3, "es", True, False, False, "   "], self.defaults(language="es", customVst3Directory="   ")),
            ({"customVst3Directory": 'q"b\\t\t\u0001/\u007f\u00e9'},
             self.defaults(customVst3Directory='q"b\\t\t\u0001/\u007f\u00e9')),
        ]
        for settings, expected in cases:
            with self.subTest(settings=settings):
                self.assertEqual(harness.call("save_settings", {"settings": settings})["error"], UPDATE_SERVICE_TEXT)
                self.assertEqual(self.profile.settings_file.read_bytes(), compact(expected))
                self.assertEqual(harness.call("get_settings")["ok"], expected)
        self.assertEqual(harness.close(), 0)
        self.assertEqual(self.profile.settings_file.read_bytes(),
                         b'{"schema":3,"language":"en","installVst3":true,"installAudioUnit":false,'
                         b'"customVst3Enabled":false,"customVst3Directory":"q\\"b\\\\t\\t\\u0001/\x7f\xc3\xa9",'
                         b'"contentDirectory":"' + str(self.profile.public).encode() + b'/Documents/Velsa Audio",'
                         b'"checkTavloUpdatesAutomatically":true,"downloadTavloUpdatesAutomatically":false,'
                         b'"installTavloUpdatesAutomatically":true}')

    def test_save_settings_reports_a_failed_write(self):
        blocker = self.profile.root / "not-a-folder"
        blocker.write_text("x")
        harness = self.headless(LOCALAPPDATA=str(blocker))
        answer = harness.call("save_settings", {"settings": {}})
        self.assertEqual(answer["error"], f"Could not create {blocker}/Velsa Audio/Tavlo: Not a directory")
        invalid = harness.call("save_settings", {"settings": {"language": "xx"}})
        self.assertEqual(invalid["error"], "The Tavlo settings are invalid.")
        self.assertEqual(harness.close(), 0)


if __name__ == "__main__":
    unittest.main()
