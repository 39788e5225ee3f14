#!/usr/bin/env python3
"""Times one get_products through tavlo-headless, with all five products installed, against the
stand-in service, beside a bare curl GET of the same catalogue from the same service in the same run.

Each repetition starts a fresh tavlo-headless for one get_products call, and a fresh curl for one GET:
both pay for a process start, a TLS connection and the catalogue transfer; the product list adds the
cache write, the built-in copy's validation, five detections (one version-helper process each) and
the credential sync. The two are run alternately so that both see the same machine state.

A second profile holds the same five products with plug-in files of 1 GiB each (sparse files), timed
in the same turns: detection reads only what the version resource needs, so it should cost what the
small files cost.

    products_bench.py BIN_DIR [REPETITIONS]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# The application's version, as the build and the front end carry it.
VERSION = json.loads((ROOT / "ui" / "package.json").read_text(encoding="utf-8"))["version"]
sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(ROOT / "tests" / "service"))
import make_standin_installers as standin  # noqa: E402
from standin_service import StandinService  # noqa: E402

CALL = '{"id":1,"cmd":"get_products","args":{}}\n'


HUGE_PLUGIN = 1 << 30


def make_profile(root: Path, plugin_size: int = 0) -> dict:
    folders = {name: root / name for name in ("Local", "Roaming", "Public", "Common Files", "secure-store")}
    for folder in folders.values():
        folder.mkdir(parents=True)
    # Every product installed at its built-in release.
    for release in standin.RELEASES:
        if release.platform != standin.WINDOWS:
            continue
        plugin = (folders["Common Files"] / "VST3" / f"{release.folder_name}.vst3" / "Contents" / "x86_64-win"
                  / f"{release.folder_name}.vst3")
        plugin.parent.mkdir(parents=True)
        with open(plugin, "wb") as file:
            file.write(standin.build_plugin_dll(release))
            if plugin_size:
                file.truncate(plugin_size)
    env = {k: v for k, v in os.environ.items() if not k.startswith("TAVLO_")}
    env.update({"LOCALAPPDATA": str(folders["Local"]), "APPDATA": str(folders["Roaming"]),
                "PUBLIC": str(folders["Public"]), "COMMONPROGRAMFILES": str(folders["Common Files"]),
                "TAVLO_SECURE_STORE_DIR": str(folders["secure-store"])})
    return env


def time_headless(headless: Path, env: dict) -> float:
    start = time.perf_counter()
    result = subprocess.run([str(headless)], input=CALL, capture_output=True, text=True, env=env, timeout=120)
    elapsed = time.perf_counter() - start
    answer = json.loads(result.stdout.splitlines()[0])
    views = answer.get("ok")
    if result.returncode != 0 or not isinstance(views, list) or len(views) != 5 or \
            any(view["state"] != "installed" for view in views):
        raise SystemExit(f"unexpected product list: {result.stdout} {result.stderr}")
    return elapsed


def time_curl(service: StandinService) -> float:
    start = time.perf_counter()
    result = subprocess.run(["curl", "--silent", "--show-error", "--fail", "--http1.1", "--cacert", service.ca_file,
                             "--user-agent", f"Velsa Tavlo/{VERSION}", "--output", "/dev/null",
                             service.base_url + "/catalog"], capture_output=True, timeout=120)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise SystemExit(f"curl failed: {result.stderr.decode(errors='replace')}")
    return elapsed


def describe(name: str, samples: list) -> str:
    return (f"{name:<28} median {statistics.median(samples) * 1000:8.1f} ms   "
            f"min {min(samples) * 1000:8.1f} ms   max {max(samples) * 1000:8.1f} ms")


def main() -> int:
    bin_dir = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "dev" / "bin")
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    headless = bin_dir / "tavlo-headless"
    with tempfile.TemporaryDirectory(prefix="tavlo-bench-products-") as tmp, StandinService() as service:
        service_env = {"TAVLO_SERVICE_BASE_URL": service.base_url, "TAVLO_EXTRA_CA_FILE": service.ca_file}
        env = make_profile(Path(tmp) / "small") | service_env
        huge_env = make_profile(Path(tmp) / "huge", HUGE_PLUGIN) | service_env
        # Warm-up: file caches, the device identifier and the credential files exist afterwards, so
        # every counted call does the same work.
        time_headless(headless, env)
        time_headless(headless, huge_env)
        time_curl(service)
        product_list, huge_list, bare_get = [], [], []
        for _ in range(repetitions):
            product_list.append(time_headless(headless, env))
            huge_list.append(time_headless(headless, huge_env))
            bare_get.append(time_curl(service))
        if service.problems():
            raise SystemExit("the service saw faulty requests: " + "; ".join(service.problems()))
    print(f"get_products benchmark, {repetitions} repetitions, five products installed")
    print(describe("get_products (tavlo-headless)", product_list))
    print(describe("same, 1 GiB plug-in files", huge_list))
    print(describe("GET /catalog (curl)", bare_get))
    print(f"ratio of medians, get_products / curl: {statistics.median(product_list) / statistics.median(bare_get):.2f}")
    print(f"ratio of medians, 1 GiB plug-in files / small ones: "
          f"{statistics.median(huge_list) / statistics.median(product_list):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
