"""The device identifier in a real profile, with the development file store as the secure store."""

import json
import subprocess
import unittest

from harness import BIN_DIR, ProfileTestCase

PROBE = BIN_DIR / "tavlo_secure_store_probe"
ENCODING_TEXT = ("secure_data_encoding: Velsa Tavlo could not decode stored credentials. "
                 "The stored data has not been removed or replaced.")
V4 = r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"


def has_dev_overrides():
    """Without the development overrides the probe would use the user's real Secret Service."""
    if not PROBE.exists():
        return False
    result = subprocess.run([str(PROBE)], input='{"op":"dev-overrides"}\n', capture_output=True, text=True,
                            timeout=60)
    return result.returncode == 0 and json.loads(result.stdout) == {"ok": True}


@unittest.skipUnless(has_dev_overrides(), "needs a development build (TAVLO_DEV_OVERRIDES) for the file-backed store")
class DeviceIdTest(ProfileTestCase):
    @property
    def secure_file(self):
        return self.profile.secure_dir / "tavlo.device-id.v1"

    @property
    def device_file(self):
        return self.profile.tavlo_dir / "device.json"

    def device_id(self, **env):
        """One call of get_or_create_device_id in a process of its own."""
        result = subprocess.run([str(PROBE)], input=json.dumps({"op": "device-id"}) + "\n", capture_output=True,
                                text=True, env=self.profile.env(**env), timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_created_once_and_restored_from_either_place(self):
        device_id = self.device_id()["ok"]
        self.assertRegex(device_id, V4)
        self.assertEqual(self.secure_file.read_bytes(), device_id.encode())
        self.assertEqual(self.device_file.read_text(encoding="utf-8"), f'{{"schema":1,"deviceId":"{device_id}"}}')
        self.assertEqual(self.device_id(), {"ok": device_id})

        self.device_file.unlink()
        self.assertEqual(self.device_id(), {"ok": device_id})
        self.secure_file.unlink()
        self.assertEqual(self.device_id(), {"ok": device_id})
        self.assertEqual(self.secure_file.read_bytes(), device_id.encode())

        # A differing file is overwritten by the secure value, in normal form.
        self.secure_file.write_bytes(b" {" + device_id.upper().encode() + b"}")
        self.device_file.write_text('[1,"c3d4e5f6-a7b8-1c9d-8e0f-112233445566"]', encoding="utf-8")
        self.assertEqual(self.device_id(), {"ok": device_id})
        self.assertEqual(self.device_file.read_text(encoding="utf-8"), f'{{"schema":1,"deviceId":"{device_id}"}}')
        self.assertEqual(self.secure_file.read_bytes(), device_id.encode())

    def test_processes_started_together_agree_on_one_identifier(self):
        """Each round is a fresh profile and eight processes that ask at the same moment: they are all
        started first and then given their command together."""
        for round_number in range(10):
            with self.subTest(round=round_number):
                for path in (self.secure_file, self.device_file):
                    if path.exists():
                        path.unlink()
                processes = [subprocess.Popen([str(PROBE)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, text=True, env=self.profile.env())
                             for _ in range(8)]
                for process in processes:
                    process.stdin.write('{"op":"device-id"}\n')
                for process in processes:
                    process.stdin.close()
                answers = []
                for process in processes:
                    answers.append(json.loads(process.stdout.read()))
                    process.stdout.close()
                    process.stderr.close()
                    self.assertEqual(process.wait(timeout=60), 0)
                self.assertEqual(len({json.dumps(answer) for answer in answers}), 1, answers)
                self.assertRegex(answers[0]["ok"], V4)
                self.assertEqual(self.secure_file.read_bytes(), answers[0]["ok"].encode())

    def test_undecodable_secure_value_is_left_alone(self):
        self.profile.secure_dir.mkdir()
        self.secure_file.write_bytes(b"0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b\r\n")
        self.device_file.parent.mkdir(parents=True)
        self.device_file.write_text('{"schema":1,"deviceId":"c3d4e5f6-a7b8-1c9d-8e0f-112233445566"}')
        self.assertEqual(self.device_id(), {"error": ENCODING_TEXT})
        self.assertEqual(self.secure_file.read_bytes(), b"0f8e2c1a-7d4b-4e3a-9c2d-5b6a7e8f9a0b\r\n")
        self.assertEqual(self.device_file.read_text(), '{"schema":1,"deviceId":"c3d4e5f6-a7b8-1c9d-8e0f-112233445566"}')


if __name__ == "__main__":
    unittest.main()
