"""Helpers for tests that run a web view host under Wine against the stand-in WebView2Loader.dll: a
private X display, the stand-in's script and log files (one JSON object a line), and a run of a host
program from a folder of its own with the stand-in beside it."""

import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

SCRIPT_VARIABLE = "TAVLO_WEBVIEW2_STANDIN_SCRIPT"
LOG_VARIABLE = "TAVLO_WEBVIEW2_STANDIN_LOG"
RPC_E_WRONG_THREAD = "0x8001010e"


def windows_path(path: Path) -> str:
    """A Unix path as Wine's drive Z: names it."""
    return "Z:" + str(path).replace("/", "\\")


class PrivateDisplay:
    """The display Wine makes windows on: the run's own (scripts/test-windows starts one before Wine's
    desktop process, which keeps the display it first saw), else an Xvfb server of its own for the
    duration of a with block."""

    def __enter__(self):
        self.process = None
        if os.environ.get("DISPLAY"):
            self.display = os.environ["DISPLAY"]
            return self
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as stream:
            number = stream.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        return self

    def __exit__(self, *exc):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=30)


def write_script(path: Path, actions) -> None:
    path.write_text("".join(a if isinstance(a, str) else json.dumps(a) + "\n" for a in actions),
                    encoding="utf-8")


def read_log(path: Path) -> list:
    if not path.exists():
        return []
    return [json.loads(line) for line in path.read_text(encoding="utf-8").splitlines() if line]


def events(log: list, name: str) -> list:
    return [entry for entry in log if entry["event"] == name]


class StandinRun:
    """Runs of a host program copied into a fresh folder beside the stand-in loader (and any companion
    files it needs beside it)."""

    def __init__(self, program: Path, standin_dir: Path, wine_run: str, wineprefix: str, display: str,
                 companions=()):
        self._tmp = tempfile.TemporaryDirectory(prefix="tavlo-webview2-")
        self.folder = Path(self._tmp.name)
        self.program = self.folder / program.name
        for source in (program, *companions):
            shutil.copy2(source, self.folder / Path(source).name)
        shutil.copy2(standin_dir / "WebView2Loader.dll", self.folder / "WebView2Loader.dll")
        self.script = self.folder / "script.jsonl"
        self.log_path = self.folder / "log.jsonl"
        self._wine = [wine_run, wineprefix]
        self._display = display

    def run(self, arguments, actions=(), environment=None, timeout=120) -> subprocess.CompletedProcess:
        write_script(self.script, actions)
        env = dict(os.environ, DISPLAY=self._display, **{SCRIPT_VARIABLE: str(self.script),
                                                         LOG_VARIABLE: str(self.log_path)})
        env.update(environment or {})
        # Output goes to files, not pipes: Wine's background services started by the first window of a
        # display inherit the streams and outlive the program, so a pipe would never end.
        out_path, err_path = self.folder / "stdout.txt", self.folder / "stderr.txt"
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            completed = subprocess.run(self._wine + [str(self.program), *arguments], env=env, stdout=out,
                                       stderr=err, timeout=timeout, stdin=subprocess.DEVNULL)
        return subprocess.CompletedProcess(completed.args, completed.returncode,
                                           out_path.read_text(errors="replace"),
                                           err_path.read_text(errors="replace"))

    def log(self) -> list:
        return read_log(self.log_path)

    def close(self):
        self._tmp.cleanup()
