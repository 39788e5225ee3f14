#!/usr/bin/env python3
"""Benchmark: one large install through tavlo-headless against the stand-in service on loopback HTTPS.

In the same run the same installer is fetched with the curl command-line tool to /dev/null and the
file is hashed with sha256sum, the two steps the application does in one pass. The two take turns for
several repetitions, so both see the same machine; prints the medians, the application's throughput
against curl alone and against curl + sha256sum, the number of "downloading" events and the
application's peak resident memory (from /usr/bin/time -v).

    bench/install/bench_install.py [--size-mib 256] [--repetitions 5] [--bin-dir build/dev/bin]

Not part of the test suite: it measures, it does not pass or fail.
"""

import argparse
import copy
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "service"))
sys.path.insert(0, str(ROOT / "tests" / "integration"))
sys.path.insert(0, str(ROOT / "tools"))
import make_standin_installers as standin  # noqa: E402
from harness import Profile  # noqa: E402
from standin_service import EXPECTED_USER_AGENT, StandinService, builtin_catalogue  # noqa: E402

PRODUCT = "velsa.talvek"


def install_through_headless(bin_dir: Path, env: dict, size: int):
    """Runs one install; gives (seconds from "authorising" to "verifying", /usr/bin/time's figures, the
    number of "downloading" events)."""
    process = subprocess.Popen(["/usr/bin/time", "-v", str(bin_dir / "tavlo-headless")], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    process.stdin.write(json.dumps({"id": 1, "cmd": "install_product", "args": {"productId": PRODUCT}}) + "\n")
    process.stdin.close()
    started = finished = None
    events = 0
    answer = None
    for line in process.stdout:
        message = json.loads(line)
        if "event" in message:
            phase = message["payload"]["phase"]
            events += phase == "downloading"
            if phase == "authorising":
                started = time.perf_counter()
            elif phase == "verifying":
                finished = time.perf_counter()
        else:
            answer = message
    stderr = process.stderr.read()
    process.wait()
    if not answer or "ok" not in answer or started is None or finished is None:
        sys.exit(f"the install did not complete: {answer}\n{stderr}")
    figures = {}
    for key, pattern in (("rss_kib", r"Maximum resident set size \(kbytes\): (\d+)"),
                         ("user", r"User time \(seconds\): ([\d.]+)"), ("system", r"System time \(seconds\): ([\d.]+)")):
        found = re.search(pattern, stderr)
        figures[key] = float(found.group(1)) if found else None
    return finished - started, figures, events


def curl_and_hash(service: StandinService, path: str, installer: Path):
    """Seconds for curl to fetch the installer to /dev/null and for sha256sum to hash the file."""
    common = ["curl", "-sS", "--fail", "--http1.1", "--cacert", service.ca_file, "-A", EXPECTED_USER_AGENT,
              "-H", "Accept: */*"]
    body = json.dumps({"deviceId": "00000000-0000-4000-8000-000000000001", "platform": "windows-x64",
                       "product": PRODUCT, "schema": 1}, separators=(",", ":"), sort_keys=True)
    grant = json.loads(subprocess.run(
        [*common, "-H", "Content-Type: application/json", "--data-binary", body,
         f"{service.base_url}/downloads/authorise"], check=True, capture_output=True, text=True).stdout)
    assert grant["downloadPath"] == path, grant
    started = time.perf_counter()
    subprocess.run([*common, "-H", f"Authorization: Bearer {grant['token']}", "-o", "/dev/null",
                    f"{service.base_url}{path}"], check=True)
    fetched = time.perf_counter()
    subprocess.run(["sha256sum", str(installer)], check=True, stdout=subprocess.DEVNULL)
    hashed = time.perf_counter()
    return fetched - started, hashed - fetched


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--bin-dir", type=Path,
                        default=Path(os.environ.get("TAVLO_BIN_DIR", ROOT / "build" / "dev" / "bin")))
    options = parser.parse_args()
    size = options.size_mib * 1024 * 1024

    with tempfile.TemporaryDirectory(prefix="tavlo-bench-install-") as folder, StandinService() as service:
        folder = Path(folder)
        release = standin.find_release(PRODUCT)
        installer = folder / release.filename
        digest = standin.build_installer(installer, release, size=size)
        path = f"/downloads/{PRODUCT}/{release.version}/{release.filename}"
        service.register_download(path, installer.read_bytes())

        catalogue = copy.deepcopy(builtin_catalogue())
        entry = next(p for p in catalogue["products"] if p["id"] == PRODUCT)["platforms"]["windows-x64"]
        entry["size"], entry["sha256"] = size, digest
        service.catalogue = catalogue
        profile = Profile(folder / "profile")
        profile.tavlo_dir.mkdir(parents=True)
        (profile.tavlo_dir / "catalog-cache.json").write_text(json.dumps(catalogue), encoding="utf-8")
        env = profile.env(TAVLO_SERVICE_BASE_URL=service.base_url, TAVLO_EXTRA_CA_FILE=service.ca_file)

        app_runs, curl_runs, hash_runs, peaks = [], [], [], []
        for _ in range(options.repetitions):
            app_seconds, figures, events = install_through_headless(options.bin_dir, env, size)
            curl_seconds, hash_seconds = curl_and_hash(service, path, installer)
            app_runs.append(app_seconds)
            curl_runs.append(curl_seconds)
            hash_runs.append(hash_seconds)
            if figures["rss_kib"] is not None:
                peaks.append(figures["rss_kib"] / 1024)

    mib = size / (1024 * 1024)
    app_seconds, curl_seconds = statistics.median(app_runs), statistics.median(curl_runs)
    baseline = statistics.median([c + h for c, h in zip(curl_runs, hash_runs)])
    print(f"installer: {mib:.0f} MiB over loopback HTTPS from the stand-in service, "
          f"medians of {options.repetitions} runs")
    print(f"tavlo-headless download+hash+write: {app_seconds:.2f} s ({mib / app_seconds:.0f} MiB/s), "
          f"{events} \"downloading\" events")
    print(f"curl to /dev/null: {curl_seconds:.2f} s ({mib / curl_seconds:.0f} MiB/s); with sha256sum after it: "
          f"{baseline:.2f} s ({mib / baseline:.0f} MiB/s)")
    print(f"throughput ratio against curl alone: {curl_seconds / app_seconds:.2f}; "
          f"against curl + sha256sum: {baseline / app_seconds:.2f}")
    if peaks:
        print(f"tavlo-headless peak resident memory: {max(peaks):.1f} MiB (largest of the runs)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
