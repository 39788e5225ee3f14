"""Reads what the window tests need from a Windows executable: its subsystem and its resources
(type -> name -> raw bytes, first language), and the version resource as its fixed numbers and
strings. Only the PE32+ layout that the mingw build writes is handled."""

import struct
from pathlib import Path

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUBSYSTEM_WINDOWS_GUI = 2


class PeImage:
    def __init__(self, path: Path):
        self.data = Path(path).read_bytes()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        assert self.data[pe:pe + 4] == b"PE\0\0", "not a PE image"
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        optional = pe + 24
        assert struct.unpack_from("<H", self.data, optional)[0] == 0x20B, "not PE32+"
        self.subsystem = struct.unpack_from("<H", self.data, optional + 68)[0]
        self.resource_rva = struct.unpack_from("<I", self.data, optional + 112 + 2 * 8)[0]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8xIIII", self.data, table + 40 * i) for i in range(sections)]

    def offset(self, rva: int) -> int:
        for virtual_size, virtual_address, raw_size, raw_pointer in self.sections:
            if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
                return raw_pointer + rva - virtual_address
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def _directory(self, offset: int):
        base = self.offset(self.resource_rva)
        named, numbered = struct.unpack_from("<12xHH", self.data, base + offset)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, base + offset + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    def resources(self) -> dict:
        base = self.offset(self.resource_rva)
        found = {}
        for kind, kind_target in self._directory(0):
            for name, name_target in self._directory(kind_target & 0x7FFFFFFF):
                _, language_target = next(self._directory(name_target & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, base + language_target)
                found.setdefault(kind, {})[name] = self.data[self.offset(rva):self.offset(rva) + size]
        return found


def icon_group(data: bytes):
    """The (side, bit count) of each image of an icon group, in order; side 0 in the file means 256."""
    count = struct.unpack_from("<4xH", data, 0)[0]
    images = []
    for i in range(count):
        width, height, _, _, _, bits, _, _ = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        images.append((width or 256, height or 256, bits))
    return images


def version_info(data: bytes):
    """The fixed part (as a dict of its fields) and the strings of every string table, keyed by table."""

    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end_key = at + 6
        while data[end_key:end_key + 2] != b"\0\0":
            end_key += 2
        key = data[at + 6:end_key].decode("utf-16-le")
        value_at = (end_key + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        children_at = (value_at + value_size + 3) & ~3
        children = []
        child = children_at
        while child < at + length:
            sub = node(child)
            children.append(sub)
            child = (child + sub["length"] + 3) & ~3
        return {"key": key, "length": length, "value": data[value_at:value_at + value_size], "kind": kind,
                "children": children}

    root = node(0)
    signature, struct_version, file_ms, file_ls, product_ms, product_ls, mask, flags, os_, file_type, subtype = \
        struct.unpack_from("<11I", root["value"], 0)
    fixed = {"signature": signature, "file_version": (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
             "product_version": (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16, product_ls & 0xFFFF),
             "flags_mask": mask, "flags": flags, "os": os_, "type": file_type, "subtype": subtype}
    tables, translations = {}, []
    for block in root["children"]:
        if block["key"] == "StringFileInfo":
            for table in block["children"]:
                tables[table["key"]] = {s["key"]: s["value"].decode("utf-16-le").rstrip("\0")
                                        for s in table["children"]}
        elif block["key"] == "VarFileInfo":
            for var in block["children"]:
                raw = var["value"]
                translations += [struct.unpack_from("<HH", raw, i) for i in range(0, len(raw), 4)]
    return fixed, tables, translations
