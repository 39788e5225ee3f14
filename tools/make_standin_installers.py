#!/usr/bin/env python3
"""Deterministic stand-in installers for the releases of the built-in catalogue copy.

Each Windows installer is a POSIX shell script padded to the release's exact size. Run with the
silent-install arguments

    /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /COMPONENTS=plugin /ALLUSERS /DIR=<folder>

it writes the product's VST3 bundle into <folder>: "<Name>.vst3/Contents/x86_64-win/<Name>.vst3", a
minimal PE DLL whose version resource carries the release's version as four parts ("1.5.0" becomes
ProductVersion "1.5.0.0"). Any other command line makes it fail with a message on standard error.
The macOS disk images are inert bytes of the right size. The same release always gives the same
bytes, so the digests recorded in the built-in catalogue stay valid.

    make_standin_installers.py OUTDIR                 all ten, one line "filename size sha256" each
    make_standin_installers.py --size N [--product ID] OUTDIR
                                                      one Windows installer of N bytes (benchmarks)
"""

import argparse
import base64
import hashlib
import os
import struct
import sys
from dataclasses import dataclass, replace
from pathlib import Path
from typing import Optional

WINDOWS = "windows-x64"
MACOS = "macos-universal"

INSTALLER_ARGUMENTS = ("/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/COMPONENTS=plugin", "/ALLUSERS")


@dataclass(frozen=True)
class Release:
    product_id: str
    folder_name: str  # the bundle's name without ".vst3"
    display_name: str
    version: str
    platform: str
    filename: str
    size: int


def _product(product_id, folder_name, display_name, version, windows, windows_size, macos, macos_size):
    return (
        Release(product_id, folder_name, display_name, version, MACOS, macos, macos_size),
        Release(product_id, folder_name, display_name, version, WINDOWS, windows, windows_size),
    )


RELEASES = (
    *_product("velsa.talvek", "Talvek", "TALVEK", "1.5.0",
              "Talvek_1.5.0_Windows.exe", 6517930, "Talvek_1.5.0_macOS.dmg", 24193739),
    *_product("velsa.virdona", "Virdona", "VIRDONA", "0.3.1",
              "Virdona_0.3.1_Windows.exe", 3965271, "Virdona_0.3.1_macOS.dmg", 8838612),
    *_product("velsa.pomenta", "POMENTA", "POMENTA", "0.3.2",
              "POMENTA_0.3.2_Windows.exe", 3854312, "POMENTA_0.3.2_macOS.dmg", 7875467),
    *_product("velsa.gendal", "Gendal", "GENDAL", "0.1.0",
              "Gendal_0.1.0_Windows.exe", 4115547, "Gendal_0.1.0_macOS.dmg", 7530068),
    *_product("velsa.ruspo", "RUSPO", "RUSPO", "0.1.2",
              "Ruspo_0.1.2_Windows.exe", 4182635, "Ruspo_0.1.2_macOS.dmg", 8176900),
)


def find_release(product_id: str, platform: str = WINDOWS) -> Release:
    for release in RELEASES:
        if release.product_id == product_id and release.platform == platform:
            return release
    raise KeyError(f"no {platform} release of {product_id}")


# --- The plug-in file: a PE32+ DLL that holds nothing but a version resource -----------------------

def _align(value: int, alignment: int) -> int:
    return (value + alignment - 1) // alignment * alignment


def _pad4(data: bytes) -> bytes:
    return data + b"\0" * (_align(len(data), 4) - len(data))


def _utf16z(text: str) -> bytes:
    return text.encode("utf-16-le") + b"\0\0"


def _version_block(key: str, value: bytes, value_length: int, kind: int, children=()) -> bytes:
    """One node of VS_VERSIONINFO: length, value length, type, key, value, children; the value and
    every child start on a 4-byte boundary counted from the node's start."""
    body = _pad4(bytes(6) + _utf16z(key)) + value
    for child in children:
        body = _pad4(body) + child
    return struct.pack("<HHH", len(body), value_length, kind) + body[6:]


def _string(key: str, text: str) -> bytes:
    return _version_block(key, _utf16z(text), len(text) + 1, 1)


def version_parts(version: str) -> tuple:
    parts = [int(part) for part in version.split(".")][:4]
    return tuple(parts + [0] * (4 - len(parts)))


def version_info(product_version: str, file_name: str, product_name: str, numeric=(0, 0, 0, 0)) -> bytes:
    """The VS_VERSIONINFO resource with the given ProductVersion string."""
    ms = numeric[0] << 16 | numeric[1]
    ls = numeric[2] << 16 | numeric[3]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 0x00040004, 2, 0, 0, 0)
    strings = [
        _string("CompanyName", "Velsa Audio"),
        _string("FileDescription", product_name),
        _string("FileVersion", product_version),
        _string("InternalName", file_name),
        _string("OriginalFilename", file_name),
        _string("ProductName", product_name),
        _string("ProductVersion", product_version),
    ]
    table = _version_block("040904b0", b"", 0, 1, strings)
    string_file_info = _version_block("StringFileInfo", b"", 0, 1, [table])
    translation = _version_block("Translation", struct.pack("<HH", 0x0409, 0x04B0), 4, 0)
    var_file_info = _version_block("VarFileInfo", b"", 0, 1, [translation])
    return _version_block("VS_VERSION_INFO", fixed, len(fixed), 0, [string_file_info, var_file_info])


def build_pe_dll(resource_data: Optional[bytes]) -> bytes:
    """A minimal x86-64 DLL with one section ".rsrc" holding one RT_VERSION resource (or none)."""
    file_alignment, section_alignment, rsrc_address = 0x200, 0x1000, 0x1000
    rsrc = b""
    if resource_data is not None:
        def directory(entry_id: int, target: int) -> bytes:
            return struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", entry_id, target)
        data_offset = 88  # three one-entry directories (24 bytes each) and the data entry (16)
        rsrc = (directory(16, 0x80000000 | 24) + directory(1, 0x80000000 | 48) + directory(0x0409, 72)
                + struct.pack("<IIII", rsrc_address + data_offset, len(resource_data), 0, 0) + resource_data)
    raw_size = _align(max(len(rsrc), 1), file_alignment)
    image_size = rsrc_address + _align(max(len(rsrc), 1), section_alignment)

    directories = [(0, 0)] * 16
    if rsrc:
        directories[2] = (rsrc_address, len(rsrc))
    optional = struct.pack("<HBBIIIII", 0x20B, 14, 0, 0, raw_size, 0, 0, rsrc_address)
    optional += struct.pack("<QII", 0x180000000, section_alignment, file_alignment)
    optional += struct.pack("<HHHHHHI", 6, 0, 0, 0, 6, 0, 0)
    optional += struct.pack("<IIIHH", image_size, file_alignment, 0, 2, 0x0160)
    optional += struct.pack("<QQQQII", 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional += b"".join(struct.pack("<II", address, size) for address, size in directories)
    coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, len(optional), 0x2022)
    section = struct.pack("<8sIIIIIIHHI", b".rsrc", len(rsrc), rsrc_address, raw_size, file_alignment,
                          0, 0, 0, 0, 0x40000040)
    # The DOS header's usual values: 144 bytes in 3 pages, a 4-paragraph header, no DOS stub.
    dos = bytearray(64)
    struct.pack_into("<2sHHHHHHHH", dos, 0, b"MZ", 0x90, 3, 0, 4, 0, 0xFFFF, 0, 0xB8)
    struct.pack_into("<H", dos, 0x18, 0x40)
    struct.pack_into("<I", dos, 0x3C, 64)
    headers = bytes(dos) + b"PE\0\0" + coff + optional + section
    headers += b"\0" * (file_alignment - len(headers))
    return headers + rsrc + b"\0" * (raw_size - len(rsrc))


def build_plugin_dll(release: Release, product_version: Optional[str] = None) -> bytes:
    """The plug-in file of a release; its ProductVersion is the version in four parts unless given."""
    if product_version is None:
        product_version = ".".join(str(part) for part in version_parts(release.version))
    info = version_info(product_version, f"{release.folder_name}.vst3", release.display_name,
                        version_parts(release.version))
    return build_pe_dll(info)


# --- The installers --------------------------------------------------------------------------------

def _installer_script(release: Release, fail_with: Optional[str]) -> bytes:
    lines = [
        "#!/bin/sh",
        f"# Stand-in installer of {release.display_name} {release.version} for tests.",
        "set -eu",
    ]
    if fail_with is not None:
        quoted = fail_with.replace("'", "'\\''")
        lines += [f"printf '%s\\n' '{quoted}' >&2", "exit 1"]
    else:
        checks = " || ".join(f'[ "${index + 1}" != "{argument}" ]' for index, argument in enumerate(INSTALLER_ARGUMENTS))
        bundle = f"{release.folder_name}.vst3"
        payload = base64.encodebytes(build_plugin_dll(release)).decode("ascii")
        lines += [
            f"if [ $# -ne 6 ] || {checks}; then",
            f"  echo 'Usage: {release.filename} {' '.join(INSTALLER_ARGUMENTS)} /DIR=<folder>' >&2",
            "  exit 2",
            "fi",
            'dir="${6#/DIR=}"',
            'if [ "$6" = "$dir" ] || [ -z "$dir" ]; then',
            "  echo 'The /DIR= argument names no folder.' >&2",
            "  exit 2",
            "fi",
            f'target="$dir/{bundle}/Contents/x86_64-win"',
            'mkdir -p "$target"',
            f"base64 -d > \"$target/{bundle}.part\" <<'PLUGIN'",
            payload.rstrip("\n"),
            "PLUGIN",
            f'mv -f "$target/{bundle}.part" "$target/{bundle}"',
            "exit 0",
        ]
    # The shell stops at "exit"; the comment lines after it only bring the file to its size.
    return ("\n".join(lines) + "\n").encode("ascii")


def _disk_image_header(release: Release) -> bytes:
    return f"Stand-in disk image of {release.display_name} {release.version} ({release.filename})\n".encode("ascii")


_CHUNK = 1 << 20


def _padding(length: int, seed: str) -> bytes:
    line = ("# " + hashlib.sha256(seed.encode("ascii")).hexdigest() + " " * 29 + "\n").encode("ascii")
    return (line * (length // len(line) + 1))[:length]


def build_installer(path, release: Release, *, size: Optional[int] = None, fail_with: Optional[str] = None) -> str:
    """Writes the release's stand-in file to path and answers its SHA-256 digest in lower-case hex.

    size: another exact size (benchmarks); fail_with: a Windows installer that only writes this line to
    standard error and exits 1 (scripted install failures)."""
    size = release.size if size is None else size
    head = _installer_script(release, fail_with) if release.platform == WINDOWS else _disk_image_header(release)
    if size < len(head):
        raise ValueError(f"{release.filename} needs at least {len(head)} bytes, not {size}")
    path = Path(path)
    digest = hashlib.sha256()
    block = _padding(_CHUNK, f"{release.filename} {release.version}")
    with open(path, "wb") as file:
        file.write(head)
        digest.update(head)
        remaining = size - len(head)
        while remaining > 0:
            piece = block[:remaining]
            file.write(piece)
            digest.update(piece)
            remaining -= len(piece)
    if release.platform == WINDOWS:
        os.chmod(path, 0o755)
    return digest.hexdigest()


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Writes the stand-in installers of the built-in catalogue.")
    parser.add_argument("outdir", type=Path)
    parser.add_argument("--size", type=int, help="write one Windows installer of this many bytes")
    parser.add_argument("--product", default="velsa.talvek", help="the product of the --size installer")
    options = parser.parse_args(argv)
    options.outdir.mkdir(parents=True, exist_ok=True)
    if options.size is not None:
        releases = [(find_release(options.product), options.size)]
    else:
        releases = [(release, release.size) for release in RELEASES]
    for release, size in releases:
        try:
            digest = build_installer(options.outdir / release.filename, release, size=size)
        except ValueError as error:
            print(error, file=sys.stderr)
            return 2
        print(f"{release.filename} {size} {digest}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
