"""The TALVEK plug-in's two credential files through get_products against the stand-in service: what
is asked for, what is written, when nothing is asked, and that failures change neither the product
list nor a file that was already valid."""

import json
import stat
import sys
import unittest

from harness import SOURCE_DIR, ProfileTestCase, run_lines

sys.path.insert(0, str(SOURCE_DIR / "tests" / "service"))
from standin_service import EXPECTED_USER_AGENT, StandinService  # noqa: E402

ARCHIVE_PATH = "/v1/archive/credential"
TRANSFER_PATH = "/v1/archive/transfer-credential"
OTHER_DEVICE = "00000000-0000-4000-8000-000000000000"


def compact(value, sort_keys=False) -> str:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, sort_keys=sort_keys)


class CredentialFilesTest(ProfileTestCase):
    def setUp(self):
        super().setUp()
        self.service = StandinService()
        self.addCleanup(self.service.close)
        self.folder = self.profile.local / "Velsa Audio" / "Archive Credentials"
        self.archive_file = self.folder / "velsa.talvek.json"
        self.transfer_file = self.folder / "velsa.talvek.transfer.json"
        self.seen = 0

    def get_products(self):
        """Lists the products once and gives the credential requests it made."""
        env = self.profile.env(TAVLO_SERVICE_BASE_URL=self.service.base_url,
                               TAVLO_EXTRA_CA_FILE=str(self.service.ca_file))
        code, out, stderr = run_lines(env, ['{"id":1,"cmd":"get_products","args":{}}'])
        self.assertEqual(code, 0, stderr)
        self.assertEqual(len(out), 1, out)
        self.assertIn("ok", out[0], out[0])
        self.assertIn("velsa.talvek", [view["id"] for view in out[0]["ok"]])
        self.assertEqual(self.service.problems(), [])
        recorded = self.service.requests()
        requests = [r for r in recorded[self.seen:] if r.path.startswith("/v1/archive/")]
        self.seen = len(recorded)
        self.stderr = stderr
        return requests

    def device_id(self) -> str:
        return json.loads((self.profile.tavlo_dir / "device.json").read_text())["deviceId"]

    def expected_answers(self):
        """What the stand-in issues for this device: the Archive Backup record in record order, the
        Personal Transfer document with its keys sorted."""
        device = self.device_id()
        body = {"deviceId": device, "product": "velsa.talvek", "schema": 1}
        headers = {"user-agent": EXPECTED_USER_AGENT, "accept": "*/*", "content-type": "application/json"}
        archive = self.service.answer("POST", ARCHIVE_PATH, headers, compact(body).encode(), [])
        transfer = self.service.answer("POST", TRANSFER_PATH, headers, compact(body).encode(), [])
        self.assertEqual((archive.status, transfer.status), (200, 200))
        record = json.loads(archive.body)
        in_order = {key: record[key] for key in ("schema", "product", "ownerId", "keyId", "key")}
        return compact(in_order), compact(json.loads(transfer.body), sort_keys=True)

    def test_first_list_fetches_both_and_later_lists_ask_nothing(self):
        requests = self.get_products()
        self.assertEqual(sorted(r.path for r in requests), [ARCHIVE_PATH, TRANSFER_PATH])
        body = compact({"deviceId": self.device_id(), "product": "velsa.talvek", "schema": 1}).encode()
        self.assertEqual([r.body for r in requests], [body, body])
        archive, transfer = self.expected_answers()
        self.assertEqual(self.archive_file.read_text(), archive)
        self.assertEqual(self.transfer_file.read_text(), transfer)
        # Credentials are secrets: readable by their owner only.
        for path in (self.archive_file, self.transfer_file):
            self.assertEqual(stat.S_IMODE(path.stat().st_mode), 0o600, path)
        # Only the TALVEK plug-in has credential files.
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), [self.archive_file.name, self.transfer_file.name])
        self.assertEqual(self.get_products(), [])

    def test_each_file_is_renewed_on_its_own(self):
        self.get_products()
        archive, transfer = self.expected_answers()
        # An upper-case digit makes the Archive Backup file invalid; the Personal Transfer file stays.
        self.archive_file.write_text(archive[:-3] + "A" + archive[-2:])
        self.assertEqual([r.path for r in self.get_products()], [ARCHIVE_PATH])
        self.assertEqual(self.archive_file.read_text(), archive)
        # A Personal Transfer credential issued for another device is renewed; the other file stays.
        stale = json.loads(transfer)
        stale["deviceId"] = OTHER_DEVICE
        self.transfer_file.write_text(compact(stale))
        self.assertEqual([r.path for r in self.get_products()], [TRANSFER_PATH])
        self.assertEqual(self.transfer_file.read_text(), transfer)

    def test_answers_are_written_as_the_rules_say(self):
        # The transfer document is kept whatever it holds, keys sorted at every depth and the last of
        # a repeated key kept; an Archive Backup answer for another product is never written.
        self.folder.mkdir(parents=True)
        self.archive_file.write_text("earlier")
        record = {"schema": 1, "product": "velsa.virdona", "ownerId": "owner_" + "a" * 64,
                  "keyId": "velsa-archive-backup-2026-01", "key": "b" * 64}
        self.service.add_fault("POST", ARCHIVE_PATH, status=200, body=compact(record))
        self.service.add_fault("POST", TRANSFER_PATH, status=200, body='{"b":1,"a":{"d":2,"c":3},"b":[null,"é"]}')
        requests = self.get_products()
        self.assertEqual(sorted(r.path for r in requests), [ARCHIVE_PATH, TRANSFER_PATH])
        self.assertEqual(self.archive_file.read_text(), "earlier")
        self.assertEqual(self.transfer_file.read_text(encoding="utf-8"), '{"a":{"c":3,"d":2},"b":[null,"é"]}')
        # That document names no other product or device, so it stays and is not asked for again.
        self.assertNotIn(TRANSFER_PATH, [r.path for r in self.get_products()])

    def test_numbers_are_kept_as_written(self):
        # A stale credential (issued for another device) is replaced by an answer whose numbers no
        # 64-bit or floating-point type holds; they are stored as the service wrote them.
        self.get_products()
        _, transfer = self.expected_answers()
        stale = json.loads(transfer)
        stale["deviceId"] = OTHER_DEVICE
        self.transfer_file.write_text(compact(stale))
        answer = ('{"deviceId":"%s","serial":123456789012345678901234567890,"ttl":1e400,"version":1.10}'
                  % self.device_id())
        self.service.add_fault("POST", TRANSFER_PATH, status=200, body=answer)
        self.assertEqual([r.path for r in self.get_products()], [TRANSFER_PATH])
        self.assertEqual(self.transfer_file.read_text(), answer)
        self.assertEqual([r.path for r in self.get_products()], [])

    def test_service_failures_change_neither_the_list_nor_a_valid_file(self):
        self.get_products()
        archive, transfer = self.expected_answers()
        stale = json.loads(transfer)
        stale["deviceId"] = OTHER_DEVICE
        self.transfer_file.write_text(compact(stale))
        secret_message = "The credential store is down for maintenance."
        self.service.add_fault("POST", ARCHIVE_PATH, status=500,
                               error={"code": "credential_unavailable", "message": secret_message})
        self.service.add_fault("POST", TRANSFER_PATH, status=500,
                               error={"code": "credential_unavailable", "message": secret_message})
        # The valid Archive Backup file is not asked for again; the renewal of the other fails.
        self.assertEqual([r.path for r in self.get_products()], [TRANSFER_PATH])
        self.assertEqual(self.archive_file.read_text(), archive)
        # The credential to renew stays until a good answer takes its place.
        self.assertEqual(self.transfer_file.read_text(), compact(stale))
        self.assertNotIn(secret_message, self.stderr)
        self.assertNotIn("credential_unavailable", self.stderr)
        # Nothing is left behind either when the Archive Backup request fails.
        self.archive_file.unlink()
        self.get_products()
        self.assertEqual(sorted(p.name for p in self.folder.iterdir()), [self.transfer_file.name])
        self.assertNotIn(secret_message, self.stderr)

    def test_install_goes_on_when_the_credential_requests_fail(self):
        for path in (ARCHIVE_PATH, TRANSFER_PATH):
            self.service.add_fault("POST", path, status=500)
        env = self.profile.env(TAVLO_SERVICE_BASE_URL=self.service.base_url,
                               TAVLO_EXTRA_CA_FILE=str(self.service.ca_file))
        code, out, stderr = run_lines(env, ['{"id":1,"cmd":"install_product","args":{"productId":"velsa.talvek"}}'],
                                      timeout=300)
        self.assertEqual(code, 0, stderr)
        answers = [line for line in out if line.get("id") == 1]
        self.assertEqual(len(answers), 1, out)
        self.assertEqual(answers[0].get("ok", {}).get("state"), "installed", answers[0])
        self.assertEqual(sorted(r.path for r in self.service.requests() if r.path.startswith("/v1/archive/")),
                         [ARCHIVE_PATH, TRANSFER_PATH])
        self.assertFalse(self.archive_file.exists())
        self.assertFalse(self.transfer_file.exists())


if __name__ == "__main__":
    unittest.main()
