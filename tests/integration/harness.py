"""Drives tavlo-headless: one JSON call per line in, answers and events out, in a throw-away profile."""

import json
import os
import queue
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

BIN_DIR = Path(os.environ.get("TAVLO_BIN_DIR", Path(__file__).resolve().parents[2] / "build" / "dev" / "bin"))
SOURCE_DIR = Path(os.environ.get("TAVLO_SOURCE_DIR", Path(__file__).resolve().parents[2]))


class Profile:
    """A temporary user profile: the four folders the application reads, and a file-backed secure store."""

    def __init__(self, root: Path):
        self.root = root
        self.local = root / "Local"
        self.roaming = root / "Roaming"
        self.public = root / "Public"
        self.common = root / "Common Files"
        self.secure_dir = root / "secure-store"
        for folder in (self.local, self.roaming, self.public, self.common):
            folder.mkdir(parents=True, exist_ok=True)

    @property
    def tavlo_dir(self) -> Path:
        return self.local / "Velsa Audio" / "Tavlo"

    @property
    def settings_file(self) -> Path:
        return self.tavlo_dir / "settings.v2.json"

    @property
    def legacy_settings_file(self) -> Path:
        return self.roaming / "Velsa Audio" / "Velsa Tavlo" / "Velsa Tavlo.settings"

    @property
    def vst3_dir(self) -> Path:
        return self.common / "VST3"

    def env(self, **extra) -> dict:
        env = {k: v for k, v in os.environ.items() if not k.startswith("TAVLO_") or k in ("TAVLO_BIN_DIR",)}
        env.update({
            "LOCALAPPDATA": str(self.local),
            "APPDATA": str(self.roaming),
            "PUBLIC": str(self.public),
            "COMMONPROGRAMFILES": str(self.common),
            "TAVLO_SECURE_STORE_DIR": str(self.secure_dir),
        })
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env


class Headless:
    """One running tavlo-headless. call() sends a command and waits for its answer; events are kept."""

    def __init__(self, env: dict, args=()):
        self.process = subprocess.Popen(
            [str(BIN_DIR / "tavlo-headless"), *args],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True,
            encoding="utf-8")
        self.lines: "queue.Queue[dict]" = queue.Queue()
        self.events = []
        self.transcript = []  # every output line in order: answers and events
        self._next_id = 0
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            message = json.loads(line)
            self.transcript.append(message)
            self.lines.put(message)

    def send(self, cmd: str, args=None, *, raw: str = None) -> int:
        self._next_id += 1
        if raw is not None:
            text = raw
        else:
            text = json.dumps({"id": self._next_id, "cmd": cmd, "args": {} if args is None else args})
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        return self._next_id

    def wait_answer(self, call_id: int, timeout: float = 60):
        while True:
            message = self.lines.get(timeout=timeout)
            if "event" in message:
                self.events.append(message)
                continue
            if message.get("id") == call_id:
                return message

    def call(self, cmd: str, args=None, timeout: float = 60):
        """The answer line: {"id":..,"ok":..} or {"id":..,"error":..}."""
        return self.wait_answer(self.send(cmd, args), timeout)

    def close(self, timeout: float = 60) -> int:
        if self.process.stdin and not self.process.stdin.closed:
            self.process.stdin.close()
        code = self.process.wait(timeout=timeout)
        self._reader.join(timeout=5)
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
        while not self.lines.empty():
            message = self.lines.get()
            if "event" in message:
                self.events.append(message)
        return code


def run_lines(env: dict, lines, args=(), timeout: float = 120):
    """Runs tavlo-headless over a whole script of input lines; gives (exit code, output lines, stderr)."""
    result = subprocess.run([str(BIN_DIR / "tavlo-headless"), *args], input="".join(l + "\n" for l in lines),
                            capture_output=True, text=True, env=env, timeout=timeout, encoding="utf-8")
    return result.returncode, [json.loads(l) for l in result.stdout.splitlines() if l.strip()], result.stderr


class ProfileTestCase(unittest.TestCase):
    """A test case with a fresh profile per test."""

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tavlo-test-")
        self.profile = Profile(Path(self._tmp.name))

    def tearDown(self):
        self._tmp.cleanup()

    def headless(self, args=(), **env) -> Headless:
        return self.ended_at_cleanup(Headless(self.profile.env(**env), args))

    def ended_at_cleanup(self, harness: Headless) -> Headless:
        """Kills a harness still running when the test ends (a failed assertion) and reaps it."""
        def stop():
            if harness.process.poll() is None:
                harness.process.kill()
            harness.close()
        self.addCleanup(stop)
        return harness
