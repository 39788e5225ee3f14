#!/usr/bin/env python3
"""Compares the project's web view declarations with copies of the vendor's generated header.

    check_webview2_declarations.py [--ours DECLARATIONS] HEADER...

For every interface our declarations hold, each HEADER must hold the same interface id, the same base,
the same methods in the same vtable slots and the same parameter types; the loader's entry point must
take the same parameter types. Parameter names, comments and spacing do not count, and neither does a
top-level const on a parameter passed by value (it changes nothing in the call). Every difference is
printed, one a line; the exit code is 0 when there is none, 1 when there is any, 2 when a file cannot be
read or holds no declarations at all.
"""

import argparse
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

DEFAULT_OURS = Path(__file__).resolve().parent.parent / "src" / "shell" / "windows" / "webview2_interfaces.hpp"
LOADER_ENTRY = "CreateCoreWebView2EnvironmentWithOptions"
# Slots of IUnknown: QueryInterface, AddRef, Release.
IUNKNOWN_SLOTS = 3
BUILTIN_TYPE_WORDS = {"void", "int", "long", "short", "char", "double", "float", "unsigned", "signed", "bool"}

METHOD = re.compile(r"virtual\s+(?P<ret>[\w\s]+?)\s+STDMETHODCALLTYPE\s+(?P<name>\w+)\s*\((?P<params>[^)]*)\)\s*=\s*0\s*;")


@dataclass
class Method:
    name: str
    returns: str
    params: list[str]


@dataclass
class Interface:
    name: str
    base: str
    iid: str | None = None
    methods: list[Method] = field(default_factory=list)


@dataclass
class Declarations:
    interfaces: dict[str, Interface]
    loader_params: list[str] | None


def strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def normalise_type(param: str) -> str:
    """The type of one parameter declaration, without its name, as a canonical string."""
    tokens = re.findall(r"\w+|\*|&", param)
    if len(tokens) > 1 and re.fullmatch(r"\w+", tokens[-1]) and tokens[-1] not in BUILTIN_TYPE_WORDS:
        tokens = tokens[:-1]
    if "*" not in tokens and "&" not in tokens:
        tokens = [t for t in tokens if t != "const"]
    text = " ".join(tokens)
    return re.sub(r"\s*([*&])", r"\1", text)


def parse_params(params: str) -> list[str]:
    params = params.strip()
    if params in ("", "void"):
        return []
    return [normalise_type(p) for p in params.split(",")]


def parse_methods(body: str) -> list[Method]:
    return [Method(m["name"], " ".join(m["ret"].split()), parse_params(m["params"])) for m in METHOD.finditer(body)]


def guid_from_numbers(numbers: list[str]) -> str:
    values = [int(n, 16) for n in numbers]
    if len(values) != 11:
        raise ValueError(f"an interface id has {len(values)} parts, not 11")
    tail = "".join(f"{v:02x}" for v in values[5:])
    return f"{values[0]:08x}-{values[1]:04x}-{values[2]:04x}-{values[3]:02x}{values[4]:02x}-{tail}"


def parse_ours(text: str) -> Declarations:
    """Our declarations: `struct Name : Base { ... };` followed by `__CRT_UUID_DECL(Name, ...)`."""
    text = strip_comments(text)
    interfaces = {}
    for m in re.finditer(r"\bstruct\s+(\w+)\s*:\s*(?:public\s+)?(\w+)\s*\{(.*?)\n\};", text, flags=re.S):
        interfaces[m[1]] = Interface(m[1], m[2], methods=parse_methods(m[3]))
    for m in re.finditer(r"__CRT_UUID_DECL\(\s*(\w+)\s*,([^)]*)\)", text):
        if m[1] in interfaces:
            interfaces[m[1]].iid = guid_from_numbers(re.findall(r"0x([0-9a-fA-F]+)", m[2]))
    loader = re.search(r"STDAPICALLTYPE\s+" + LOADER_ENTRY + r"\s*\(([^)]*)\)", text)
    return Declarations(interfaces, parse_params(loader[1]) if loader else None)


def parse_reference(text: str) -> Declarations:
    """A generated header: `MIDL_INTERFACE("id") Name : public Base { ... };` and `STDAPI Entry(...)`."""
    text = strip_comments(text)
    interfaces = {}
    pattern = r'MIDL_INTERFACE\(\s*"([0-9A-Fa-f-]+)"\s*\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{(.*?)\};'
    for m in re.finditer(pattern, text, flags=re.S):
        interfaces[m[2]] = Interface(m[2], m[3], m[1].lower(), parse_methods(m[4]))
    loader = re.search(r"\bSTDAPI\s+" + LOADER_ENTRY + r"\s*\(([^)]*)\)", text)
    return Declarations(interfaces, parse_params(loader[1]) if loader else None)


def first_slot(interface: Interface, known: dict[str, Interface]) -> int:
    """The vtable slot of the interface's first own method, counting every base's slots."""
    if interface.base == "IUnknown":
        return IUNKNOWN_SLOTS
    base = known.get(interface.base)
    if base is None:
        return IUNKNOWN_SLOTS
    return first_slot(base, known) + len(base.methods)


def compare(ours: Declarations, reference: Declarations, label: str) -> list[str]:
    differences = []
    for name, mine in ours.interfaces.items():
        theirs = reference.interfaces.get(name)
        if theirs is None:
            differences.append(f"{name}: not declared in {label}")
            continue
        if mine.iid is None:
            differences.append(f"{name}: no interface id in our declarations")
        elif mine.iid != theirs.iid:
            differences.append(f"{name}: interface id {mine.iid}, {label} has {theirs.iid}")
        if mine.base != theirs.base:
            differences.append(f"{name}: base {mine.base}, {label} has {theirs.base}")
        start = first_slot(theirs, reference.interfaces)
        for index in range(max(len(mine.methods), len(theirs.methods))):
            slot = start + index
            a = mine.methods[index] if index < len(mine.methods) else None
            b = theirs.methods[index] if index < len(theirs.methods) else None
            if a is None:
                differences.append(f"{name}: slot {slot} missing, {label} has {b.name}")
                continue
            if b is None:
                differences.append(f"{name}: slot {slot} {a.name} is beyond the end of {label}'s vtable")
                continue
            if a.name != b.name:
                differences.append(f"{name}: slot {slot} is {a.name}, {label} has {b.name}")
                continue
            if a.returns != b.returns:
                differences.append(f"{name}::{a.name}: returns {a.returns}, {label} has {b.returns}")
            if len(a.params) != len(b.params):
                differences.append(f"{name}::{a.name}: {len(a.params)} parameters, {label} has {len(b.params)}")
                continue
            for position, (x, y) in enumerate(zip(a.params, b.params), start=1):
                if x != y:
                    differences.append(f"{name}::{a.name}: parameter {position} is {x}, {label} has {y}")
    if ours.loader_params is not None:
        if reference.loader_params is None:
            differences.append(f"{LOADER_ENTRY}: not declared in {label}")
        elif ours.loader_params != reference.loader_params:
            differences.append(f"{LOADER_ENTRY}: parameters ({', '.join(ours.loader_params)}), "
                               f"{label} has ({', '.join(reference.loader_params)})")
    return differences


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", type=Path, default=DEFAULT_OURS, help="our declarations header")
    parser.add_argument("headers", nargs="+", type=Path, help="copies of the generated header")
    args = parser.parse_args(argv)
    try:
        ours = parse_ours(args.ours.read_text(encoding="utf-8"))
    except (OSError, UnicodeDecodeError, ValueError) as error:
        print(f"{args.ours}: {error}", file=sys.stderr)
        return 2
    if not ours.interfaces:
        print(f"{args.ours}: no interface declarations found", file=sys.stderr)
        return 2
    found_any = False
    for header in args.headers:
        try:
            reference = parse_reference(header.read_text(encoding="utf-8", errors="replace"))
        except OSError as error:
            print(f"{header}: {error}", file=sys.stderr)
            return 2
        if not reference.interfaces:
            print(f"{header}: no interface definitions found", file=sys.stderr)
            return 2
        differences = compare(ours, reference, str(header))
        for line in differences:
            print(line)
        found_any = found_any or bool(differences)
        if not differences:
            print(f"{header}: {len(ours.interfaces)} interfaces and the loader entry match")
    return 1 if found_any else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
