"""The dispatcher through tavlo-headless: exact names, argument texts, the small commands."""

import unittest

from harness import ProfileTestCase, run_lines


class DispatcherTest(ProfileTestCase):
    def test_names_match_exactly_and_arguments_are_checked(self):
        code, out, _ = run_lines(self.profile.env(), [
            '{"id":1,"cmd":"Get_settings","args":{}}',
            '{"id":2,"cmd":"get_settings ","args":{}}',
            '{"id":3,"cmd":"set_update_activity","args":{"busy":null}}',
            '{"id":4,"cmd":"set_update_activity","args":{}}',
            '{"id":5,"cmd":"set_update_activity","bytes":"AAE="}',
            '{"id":6,"cmd":"set_update_activity","args":{"busy":false,"extra":1}}',
            '{"id":7,"cmd":"get_tavlo_update_status","args":{}}',
            '{"id":8,"cmd":"enable_install_service","args":{}}',
        ])
        self.assertEqual(code, 0)
        by_id = {line["id"]: line for line in out}
        self.assertEqual(by_id[1], {"id": 1, "error": "Command Get_settings not found"})
        self.assertEqual(by_id[2], {"id": 2, "error": "Command get_settings  not found"})
        self.assertEqual(by_id[3]["error"], "invalid args `busy` for command `set_update_activity`: "
                                            "invalid type: null, expected a boolean")
        self.assertEqual(by_id[4]["error"], "invalid args `busy` for command `set_update_activity`: "
                                            "command set_update_activity missing required key busy")
        self.assertEqual(by_id[5]["error"], "invalid args `busy` for command `set_update_activity`: command "
                                            "set_update_activity expected a value for key busy but the IPC call "
                                            "used a bytes payload")
        self.assertEqual(by_id[6], {"id": 6, "ok": None})
        self.assertEqual(by_id[7], {"id": 7, "ok": "idle"})
        self.assertEqual(by_id[8], {"id": 8, "ok": "notRequired"})
        # enable_install_service reads and writes nothing.
        self.assertFalse(self.profile.settings_file.exists())


if __name__ == "__main__":
    unittest.main()
