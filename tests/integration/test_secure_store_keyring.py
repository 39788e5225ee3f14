"""The secure data store against a real Secret Service: gnome-keyring in a private D-Bus session."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BIN_DIR

PROBE = BIN_DIR / "tavlo_secure_store_probe"
ENTRY = "tavlo.device-id.v1"
ENCODING_TEXT = ("secure_data_encoding: Velsa Tavlo could not decode stored credentials. "
                 "The stored data has not been removed or replaced.")

# Unlocks a fresh login keyring with a throw-away password, then runs each probe script in turn (the
# argument "lock" locks the keyring instead) and finally asks the service itself which items carry
# our attributes and what they are labelled.
SESSION_SCRIPT = r'''
printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 90
for script in "$@"; do
  if [ "$script" = lock ]; then
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.Lock "[objectpath '/org/freedesktop/secrets/collection/login']" \
      >/dev/null || exit 94
    continue
  fi
  "$PROBE" "$script" > "$script.out" || exit 91
done
if command -v gdbus >/dev/null; then
  items=$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.SearchItems \
    "{'service': 'com.velsaaudio.tavlo', 'entry': '$ENTRY'}") || exit 92
  echo "$items" > "$ITEMS_OUT"
  item=$(echo "$items" | grep -o "/org/freedesktop/secrets/collection/[^']*" | head -n 1)
  if [ -n "$item" ]; then
    gdbus call --session --dest org.freedesktop.secrets --object-path "$item" \
      --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Item Label > "$LABEL_OUT" || exit 93
  fi
fi
'''


def missing_tools():
    return [tool for tool in ("dbus-run-session", "gnome-keyring-daemon") if shutil.which(tool) is None]


@unittest.skipIf(missing_tools(), "needs dbus-run-session and gnome-keyring-daemon (packages dbus, gnome-keyring): "
                 f"missing {', '.join(missing_tools())}")
class SecretServiceStoreTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tavlo-keyring-")
        self.root = Path(self._tmp.name)
        self.addCleanup(self._tmp.cleanup)
        runtime = self.root / "run"
        runtime.mkdir(mode=0o700)
        # Everything the session and the keyring touch lies in the throw-away folder.
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("TAVLO_") and k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update({
            "HOME": str(self.root),
            "XDG_DATA_HOME": str(self.root / "data"),
            "XDG_CACHE_HOME": str(self.root / "cache"),
            "XDG_CONFIG_HOME": str(self.root / "config"),
            "XDG_RUNTIME_DIR": str(runtime),
            "LOCALAPPDATA": str(self.root / "Local"),
            "KEYRING_PASSWORD": "throw-away-" + os.urandom(6).hex(),
            "PROBE": str(PROBE),
            "ENTRY": ENTRY,
            "ITEMS_OUT": str(self.root / "items.out"),
            "LABEL_OUT": str(self.root / "label.out"),
        })

    def run_session(self, *scripts):
        """Runs the probe scripts (lists of commands) one after another in one session; gives their answers."""
        paths = []
        for index, commands in enumerate(scripts):
            if commands == "lock":
                paths.append("lock")
                continue
            path = self.root / f"script{index}.jsonl"
            path.write_text("".join(json.dumps(c) + "\n" for c in commands), encoding="utf-8")
            paths.append(str(path))
        result = subprocess.run(["dbus-run-session", "--", "sh", "-c", SESSION_SCRIPT, "session", *paths],
                                env=self.env, capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        answers = []
        for path in paths:
            if path == "lock":
                continue
            lines = Path(path + ".out").read_text(encoding="utf-8").splitlines()
            answers.append([json.loads(line) for line in lines])
        return answers

    def test_values_round_trip_as_raw_bytes(self):
        utf16 = "ff fe 61 00 ac 20 3d d8 00 de".replace(" ", "")  # a, euro sign, U+1F600
        [answers] = self.run_session([
            {"op": "read", "entry": ENTRY},
            {"op": "save", "entry": ENTRY, "value": "grüß dich "},
            {"op": "raw", "entry": ENTRY},
            {"op": "read", "entry": ENTRY},
            {"op": "put", "entry": ENTRY, "hex": utf16},
            {"op": "read", "entry": ENTRY},
            {"op": "put", "entry": ENTRY, "hex": "69640a"},  # "id\n"
            {"op": "read", "entry": ENTRY},
            {"op": "raw", "entry": ENTRY},
            {"op": "save", "entry": ENTRY, "value": ""},
            {"op": "raw", "entry": ENTRY},
            {"op": "save", "entry": "other.entry", "value": "x"},
            {"op": "remove", "entry": ENTRY},
            {"op": "remove", "entry": ENTRY},
            {"op": "read", "entry": ENTRY},
            {"op": "read", "entry": "other.entry"},
        ])
        self.assertEqual(answers, [
            {"ok": None},
            {"ok": None},
            {"ok": "grüß dich ".encode("utf-8").hex()},
            {"ok": "grüß dich "},
            {"ok": None},
            {"ok": "a\u20ac\U0001F600"},
            {"ok": None},
            {"error": ENCODING_TEXT},
            {"ok": "69640a"},
            {"error": "Secure data cannot be empty."},
            {"ok": "69640a"},
            {"ok": None},
            {"ok": None},
            {"ok": None},
            {"ok": None},
            {"ok": "x"},
        ])

    def test_device_id_persists_across_processes_under_our_attributes(self):
        first, second = self.run_session([{"op": "device-id"}], [
            {"op": "read", "entry": ENTRY},
            {"op": "device-id"},
        ])
        device_id = first[0]["ok"]
        self.assertRegex(device_id, r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        self.assertEqual(second, [{"ok": device_id}, {"ok": device_id}])
        device_file = self.root / "Local" / "Velsa Audio" / "Tavlo" / "device.json"
        self.assertEqual(device_file.read_text(encoding="utf-8"), f'{{"schema":1,"deviceId":"{device_id}"}}')
        if shutil.which("gdbus"):
            items = (self.root / "items.out").read_text()
            self.assertEqual(items.count("/org/freedesktop/secrets/collection/"), 1, items)
            self.assertIn("'Velsa Tavlo'", (self.root / "label.out").read_text())

    @unittest.skipIf(shutil.which("gdbus") is None, "needs gdbus (package libglib2.0-bin) to lock the keyring")
    def test_locked_item_is_a_read_failure_not_an_absent_one(self):
        first, locked = self.run_session([{"op": "device-id"}], "lock", [
            {"op": "read", "entry": ENTRY},
            {"op": "device-id"},
        ])
        device_file = self.root / "Local" / "Velsa Audio" / "Tavlo" / "device.json"
        # Reading asks to unlock the keyring; with no prompter in this session the keyring daemon
        # dismisses the prompt, and the store is not asked again in this run.
        self.assertEqual(locked, [
            {"error": "Could not read Velsa Tavlo secure data: the keyring prompt was dismissed"},
            {"error": "Windows Credential Manager is unavailable: the keyring prompt was dismissed"},
        ])
        self.assertEqual(device_file.read_text(encoding="utf-8"), f'{{"schema":1,"deviceId":"{first[0]["ok"]}"}}')

    def test_unreachable_service_reports_the_store_unavailable(self):
        env = dict(self.env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.root / 'no-bus'}")
        result = subprocess.run([str(PROBE)], input=json.dumps({"op": "device-id"}) + "\n", env=env,
                                capture_output=True, text=True, timeout=60)
        answer = json.loads(result.stdout)
        self.assertTrue(answer["error"].startswith("Windows Credential Manager is unavailable: "), answer)
        self.assertGreater(len(answer["error"]), len("Windows Credential Manager is unavailable: "))
        self.assertFalse((self.root / "Local").exists())


# A session whose Secret Service dismisses every prompt (tests/integration/dismissing_secret_service.py).
DISMISSING_SCRIPT = r'''
/usr/bin/python3 "$DISMISSING_SERVICE" "$PROMPT_LOG" > "$PROMPT_LOG.ready" &
for _ in $(seq 200); do grep -q ready "$PROMPT_LOG.ready" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$PROMPT_LOG.ready" || exit 95
"$PROBE" "$1" > "$1.out"; status=$?
kill $! 2>/dev/null
exit $status
'''


def missing_dismissing_service():
    try:
        subprocess.run(["/usr/bin/python3", "-c", "import dbus, gi"], check=True, capture_output=True, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return True
    return shutil.which("dbus-run-session") is None


@unittest.skipIf(missing_dismissing_service(), "needs dbus-run-session and the system Python's D-Bus and GLib "
                 "bindings (packages dbus, python3-dbus, python3-gi)")
class DismissedPromptTest(unittest.TestCase):
    def test_a_dismissed_keyring_prompt_is_not_shown_again_in_the_same_run(self):
        with tempfile.TemporaryDirectory(prefix="tavlo-dismissed-") as tmp:
            root = Path(tmp)
            script = root / "commands.jsonl"
            commands = [{"op": "device-id"}, {"op": "device-id"}, {"op": "read", "entry": ENTRY}]
            script.write_text("".join(json.dumps(c) + "\n" for c in commands), encoding="utf-8")
            env = {k: v for k, v in os.environ.items()
                   if not k.startswith("TAVLO_") and k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY")}
            env.update({"HOME": str(root), "LOCALAPPDATA": str(root / "Local"), "PROBE": str(PROBE),
                        "PROMPT_LOG": str(root / "prompts.log"),
                        "DISMISSING_SERVICE": str(Path(__file__).with_name("dismissing_secret_service.py"))})
            result = subprocess.run(["dbus-run-session", "--", "sh", "-c", DISMISSING_SCRIPT, "session", str(script)],
                                    env=env, capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            answers = [json.loads(line) for line in Path(str(script) + ".out").read_text("utf-8").splitlines()]
            unavailable = {"error": "Windows Credential Manager is unavailable: the keyring prompt was dismissed"}
            self.assertEqual(answers, [
                {"error": "Could not save Velsa Tavlo secure data: the keyring prompt was dismissed"},
                unavailable,
                unavailable,
            ])
            self.assertEqual((root / "prompts.log").read_text("utf-8"), "prompt\n")


if __name__ == "__main__":
    unittest.main()
