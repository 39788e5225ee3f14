#!/usr/bin/env python3
"""Prints which source folders include which, from the #include lines of src/.

Fails (exit status 1) when the folders include each other in a circle, when an include runs upward
against the layer order below or against an order inside a layer, or when a folder is missing from
the layer order.
Usage: tools/include_graph.py [--largest N] [repository root]
"""

import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

# The layers from the bottom up. A folder may include its own layer and the layers below it; inside a
# layer the folders may include each other as long as no circle forms.
LAYERS = [
    ["result", "text", "json", "version", "tls"],
    ["platform"],
    ["storage", "api", "url"],
    # The command plumbing sits below the subsystems, whose command bodies take a command context.
    ["command"],
    ["catalog", "credentials", "settings", "installer", "updater", "updater_bridge", "update_library"],
    # The shell's parts below its core: the embedded files, the command channel's calls and grants,
    # the application configuration.
    ["app", "shell/assets", "shell/channel", "shell/app_config"],
    # The shell core both windows share, then the two windows and the start-up both run (the files
    # directly in src/shell, whose window.hpp each window implements, and each window's main.cpp),
    # and the headless program.
    ["shell/common"],
    ["shell", "shell/gtk", "shell/windows", "headless"],
]

# Orders inside a layer, each from the top down: a folder may include the ones after it in its chain,
# never the ones before it. The subsystems: an install syncs credentials, which read the catalogue;
# the updater drives the bridge, which loads the update library. The shell's parts: the application
# configuration holds the grant table and the embedded files.
ORDERS_INSIDE_LAYERS = [
    ["installer", "credentials", "catalog"],
    ["updater", "updater_bridge", "update_library"],
    ["shell/app_config", "shell/channel", "shell/assets"],
]

# Folders below src/ whose subfolders are folders of their own in the graph.
SPLIT_FOLDERS = {"shell"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".c", ".in"}


def folder_of(path: Path, root: Path) -> str:
    parts = path.relative_to(root).parts
    # A window's main.cpp only hands over to the shared start-up, so it counts with it.
    if parts[1] in SPLIT_FOLDERS and len(parts) > 3 and parts[-1] != "main.cpp":
        return f"{parts[1]}/{parts[2]}"
    return parts[1]


def include_folder(include: str, folders) -> str:
    """The folder an include names: its first part, or its first two for a split folder."""
    parts = include.split("/")
    if parts[0] in SPLIT_FOLDERS and len(parts) > 2 and "/".join(parts[:2]) in folders:
        return "/".join(parts[:2])
    return parts[0]


def source_files(root: Path):
    for path in sorted((root / "src").rglob("*")):
        if path.is_file() and path.suffix in SOURCE_SUFFIXES:
            yield path


def read_graph(root: Path):
    """Arrows (from, to) -> list of "file:line" where the include is written."""
    folders = {p.name for p in (root / "src").iterdir() if p.is_dir()}
    for split in SPLIT_FOLDERS:
        folders |= {f"{split}/{p.name}" for p in (root / "src" / split).iterdir() if p.is_dir()}
    arrows = defaultdict(list)
    for path in source_files(root):
        source = folder_of(path, root)
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            first = include_folder(match.group(1), folders)
            # An include without a folder names a file beside the includer; generated files are skipped.
            if "/" not in match.group(1) or first not in folders or first == source:
                continue
            arrows[(source, first)].append(f"{path.relative_to(root)}:{number}")
    return folders, arrows


def circles(nodes, arrows):
    """The strongly connected groups of more than one folder (Tarjan), each sorted."""
    successors = defaultdict(set)
    for a, b in arrows:
        successors[a].add(b)
    index, low, on_stack, stack, groups = {}, {}, set(), [], []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(successors[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return sorted(groups)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=Path(__file__).resolve().parent.parent, type=Path)
    parser.add_argument("--largest", type=int, default=10, help="how many of the largest files to list")
    options = parser.parse_args()
    root = options.root.resolve()

    folders, arrows = read_graph(root)
    rank = {folder: level for level, layer in enumerate(LAYERS) for folder in layer}

    print("Folder graph (folder -> folders it includes, with the number of include lines):")
    for folder in sorted(folders):
        targets = sorted((b, len(sites)) for (a, b), sites in arrows.items() if a == folder)
        listed = ", ".join(f"{b} ({count})" for b, count in targets) or "-"
        print(f"  {folder:17} -> {listed}")

    unplaced = sorted(folder for folder in folders if folder not in rank)
    groups = circles(folders, arrows)
    place = {folder: (order, step) for order, chain in enumerate(ORDERS_INSIDE_LAYERS)
             for step, folder in enumerate(chain)}

    def runs_upward(a, b):
        if rank[b] != rank[a]:
            return rank[b] > rank[a]
        # Inside one layer only a chain gives an order: its earlier folders stand above its later ones.
        return a in place and b in place and place[a][0] == place[b][0] and place[b][1] < place[a][1]

    upward = sorted((a, b) for (a, b) in arrows if a in rank and b in rank and runs_upward(a, b))

    mutual = sorted((a, b) for (a, b) in arrows if a < b and (b, a) in arrows)
    print(f"\nCircles: {len(groups)} group(s) of folders that reach each other, {len(mutual)} pair(s) that include each other")
    for group in groups:
        print("  group: " + ", ".join(group))
    for a, b in mutual:
        print(f"  pair: {a} <-> {b}")
    print(f"\nArrows running upward against the layer order or an order inside a layer: {len(upward)}")
    for a, b in upward:
        print(f"  {a} -> {b}: " + ", ".join(arrows[(a, b)]))
    if unplaced:
        print("\nFolders missing from the layer order in tools/include_graph.py: " + ", ".join(unplaced))

    sizes = sorted(((len(p.read_text(encoding="utf-8", errors="replace").splitlines()), p.relative_to(root))
                    for p in source_files(root)), reverse=True)
    print(f"\nLargest files (lines):")
    for lines, path in sizes[: options.largest]:
        print(f"  {lines:5}  {path}")

    return 1 if groups or upward or unplaced else 0


if __name__ == "__main__":
    sys.exit(main())
