#!/usr/bin/env python3
"""Checks the include structure of the sources; exits 1 and names each fault.

The layers are read from the layout table of README.md (its first two
columns: the layer's number, or "—" for a program apart, and its folders), so
the table and this check cannot drift apart.

- Every top folder holding C++ code has a row in the table.
- A folder of a numbered layer includes only folders of its own layer or
  below, never a folder of a "—" row.
- No folder circle: no folder (catalogue/gui, downloadengine, ...) reaches
  itself through the includes of its files.
- No file circle: no file (header and source taken together by name) reaches
  itself through includes.
- Plain code stays plain: outside the gui/ folders (and the programs that
  draw: the bundled site, the download window, the desktop tools) no file
  includes Qt or a gui/ header.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
# On top of everything, and free to include anything: not held to the layers.
UNCHECKED = {"tests", "bench", "fuzz", "scripts"}
DRAWING_PROGRAMS = ("site/", "downloadwindow/", "desktop/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
TABLE_ROW = re.compile(r"^\|\s*([0-9]+|—)\s*\|([^|]*)\|", re.M)
APART = None  # the layer of a "—" row


def read_layers():
    """{top folder: layer number or APART} from the README's layout table."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.find("\n## Layout")
    end = text.find("\n## ", start + 1)
    layers = {}
    for number, folders in TABLE_ROW.findall(text[start : end if end > 0 else None] if start >= 0 else ""):
        for folder in re.findall(r"`([^`/]+)/`", folders):
            layers[folder] = int(number) if number.isdigit() else APART
    return layers


def code_folders():
    for name in sorted(os.listdir(ROOT)):
        path = os.path.join(ROOT, name)
        if name.startswith((".", "build")) or not os.path.isdir(path):
            continue
        if any(f.endswith((".h", ".cpp")) for _, _, files in os.walk(path) for f in files):
            yield name


def source_files(folders):
    for folder in folders:
        for base, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(base, name), ROOT)


def unit(path):
    return os.path.splitext(path)[0]


def find_circle(edges):
    """One circle of nodes as a list, or None (iterative depth-first search)."""
    state = {}
    for start in sorted(edges):
        if state.get(start):
            continue
        stack = [(start, iter(sorted(edges.get(start, ()))))]
        path = [start]
        state[start] = 1
        while stack:
            node, children = stack[-1]
            child = next(children, None)
            if child is None:
                state[node] = 2
                stack.pop()
                path.pop()
            elif state.get(child) == 1:
                return path[path.index(child) :] + [child]
            elif not state.get(child):
                state[child] = 1
                stack.append((child, iter(sorted(edges.get(child, ())))))
                path.append(child)
    return None


def layer_fault(path, target, layers):
    top, target_top = path.split("/")[0], target.split("/")[0]
    if top == target_top or layers.get(top) is APART:
        return None
    if layers.get(target_top) is APART:
        return f"{path}: {top}/ includes {target}, a program apart"
    if layers[target_top] > layers[top]:
        return f"{path}: {top}/ (layer {layers[top]}) includes {target} (layer {layers[target_top]}), above it"
    return None


def main():
    layers = read_layers()
    if not layers:
        print("README.md: no layout table found under '## Layout'")
        return 1
    faults = []
    folders = list(code_folders())
    for folder in folders:
        if folder not in layers:
            faults.append(f"{folder}/: holds code but has no row in the README's layout table")
    checked = [f for f in folders if f in layers and f not in UNCHECKED]
    files = sorted(source_files(checked))
    known = set(files)
    edges = {}
    folder_edges = {}
    for path in files:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        plain = "/gui/" not in "/" + path and not path.startswith(DRAWING_PROGRAMS)
        for kind, target in INCLUDE.findall(text):
            if kind == "<":
                if plain and re.match(r"Q[A-Za-z]*(\.h)?$|Qt[A-Za-z]*/", target):
                    faults.append(f"{path}: plain code includes Qt <{target}>")
                continue
            if target not in known:
                continue
            if plain and "/gui/" in "/" + target:
                faults.append(f"{path}: plain code includes the Qt side {target}")
            if unit(target) != unit(path):
                edges.setdefault(unit(path), set()).add(unit(target))
            if os.path.dirname(target) != os.path.dirname(path):
                folder_edges.setdefault(os.path.dirname(path), set()).add(os.path.dirname(target))
            fault = layer_fault(path, target, layers)
            if fault:
                faults.append(fault)
    circle = find_circle(folder_edges)
    if circle:
        faults.append("folder circle: " + " -> ".join(f + "/" for f in circle))
    circle = find_circle(edges)
    if circle:
        faults.append("include circle: " + " -> ".join(circle))
    for fault in faults:
        print(fault)
    if not faults:
        print(
            f"{len(files)} files in {len(checked)} folders: layers as the README's table has them, "
            "no folder or include circle, plain code without Qt"
        )
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
