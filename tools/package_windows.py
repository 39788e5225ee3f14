#!/usr/bin/env python3
"""Puts the Windows program into the folder and zip its users unpack.

    package_windows.py --bin DIR --version VERSION --out DIR [--webview2-loader PATH]
    package_windows.py --check-only --webview2-loader PATH

Copies tavlo.exe and, when built, the update library WinSparkle.dll from DIR into
OUT/velsa-tavlo-VERSION-windows-x64/ (stripped), and beside them Microsoft's WebView2Loader.dll from
PATH, after checking that it is a DLL for x64 (PE32+) that exports the loader's entry point; the loader
is copied as it is, since stripping would break its signature. Without a loader the folder's name ends
in "-without-webview2-loader", because tavlo.exe cannot open its window without one. Then zips the
folder beside it and prints the folder's and the zip's paths. A loader that fails the check is refused
with one sentence on standard error and exit code 1, before anything is written; --check-only does
only that check.
"""

import argparse
import shutil
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

LOADER_NAME = "WebView2Loader.dll"
LOADER_ENTRY = "CreateCoreWebView2EnvironmentWithOptions"
MACHINE_X64 = 0x8664
PE32_PLUS = 0x20B
IMAGE_FILE_DLL = 0x2000


def exported_names(data: bytes, optional: int, sections: list) -> list:
    """The names in a PE32+ image's export directory."""

    def offset(rva: int) -> int:
        for virtual_size, virtual_address, raw_size, raw_pointer in sections:
            if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
                return raw_pointer + rva - virtual_address
        raise ValueError(f"address {rva:#x} lies in no section")

    export_rva, export_size = struct.unpack_from("<II", data, optional + 112)
    if export_rva == 0 or export_size == 0:
        return []
    directory = offset(export_rva)
    count, names_rva = struct.unpack_from("<I4xI", data, directory + 24)
    names = []
    for index in range(count):
        at = offset(struct.unpack_from("<I", data, offset(names_rva) + 4 * index)[0])
        names.append(data[at:data.index(b"\0", at)].decode("ascii", "replace"))
    return names


def loader_problem(path: Path):
    """Why `path` cannot be the WebView2 loader of an x64 program, or None when it can."""
    try:
        data = path.read_bytes()
    except OSError as error:
        return f"it cannot be read ({error.strerror or error})"
    try:
        if data[:2] != b"MZ":
            return "it is not a Windows program file"
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            return "it is not a Windows program file"
        machine, section_count, optional_size, characteristics = struct.unpack_from("<HH12xHH", data, pe + 4)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != PE32_PLUS or machine != MACHINE_X64:
            return "it is not built for x64"
        if not characteristics & IMAGE_FILE_DLL:
            return "it is not a DLL"
        table = optional + optional_size
        sections = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(section_count)]
        if LOADER_ENTRY not in exported_names(data, optional, sections):
            return f"it does not export {LOADER_ENTRY}"
    except (struct.error, ValueError):
        return "it is not a complete Windows program file"
    return None


def strip(paths, tool: str):
    subprocess.run([tool, "--strip-unneeded", *map(str, paths)], check=True)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=Path)
    parser.add_argument("--version")
    parser.add_argument("--out", type=Path)
    parser.add_argument("--webview2-loader", type=Path)
    parser.add_argument("--strip", default="x86_64-w64-mingw32-strip")
    parser.add_argument("--check-only", action="store_true")
    options = parser.parse_args()
    if not options.check_only and not (options.bin and options.version and options.out):
        parser.error("--bin, --version and --out are needed to make a package")

    loader = options.webview2_loader
    if loader is not None:
        problem = loader_problem(loader)
        if problem:
            print(f"package-windows: {loader} cannot be the WebView2 loader because {problem}; give the x64 "
                  f"{LOADER_NAME} of Microsoft's WebView2 SDK.", file=sys.stderr)
            return 1
    if options.check_only:
        return 0

    name = f"velsa-tavlo-{options.version}-windows-x64"
    if loader is None:
        name += "-without-webview2-loader"
    folder = options.out / name
    archive = options.out / f"{name}.zip"
    shutil.rmtree(folder, ignore_errors=True)
    archive.unlink(missing_ok=True)
    folder.mkdir(parents=True)

    # Only the program and its update library: nothing of the tests is ever built into this folder.
    programs = [folder / "tavlo.exe"]
    shutil.copyfile(options.bin / "tavlo.exe", programs[0])
    if (options.bin / "WinSparkle.dll").is_file():
        programs.append(folder / "WinSparkle.dll")
        shutil.copyfile(options.bin / "WinSparkle.dll", programs[-1])
    else:
        print(f"package-windows: there is no WinSparkle.dll in {options.bin}, so the package has no "
              "self-update.", file=sys.stderr)
    strip(programs, options.strip)
    if loader is not None:
        shutil.copyfile(loader, folder / LOADER_NAME)
    else:
        print(f"package-windows: no --webview2-loader was given, so tavlo.exe in this package cannot start "
              f"until Microsoft's {LOADER_NAME} is put beside it.", file=sys.stderr)

    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as zipped:
        for path in sorted(folder.rglob("*")):
            zipped.write(path, path.relative_to(options.out).as_posix())
    print(folder)
    print(archive)
    return 0


if __name__ == "__main__":
    sys.exit(main())
