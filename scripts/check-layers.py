#!/usr/bin/env python3
"""Checks the include structure of the sources; exits 1 and names each fault.

- No circle: no file (header and source taken together by name) reaches
  itself through includes.
- Layers from the bottom: text/, then platform/, then net/; none of them
  includes anything above it.
- Plain code stays plain: outside the gui/ folders (and the two programs that
  draw, the bundled site and the download window) no file includes Qt.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
SOURCE_FOLDERS = ["text", "platform", "net", "catalogue", "detail", "download", "update", "app", "site", "desktop"]
LAYERS = {"text": 0, "platform": 1, "net": 2}
DRAWING_PROGRAMS = ("site/", "download/window/", "desktop/")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def source_files():
    for folder in SOURCE_FOLDERS:
        for base, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(base, name), ROOT)


def unit(path):
    return os.path.splitext(path)[0]


def find_circle(edges):
    """One circle of units as a list, or None (iterative depth-first search)."""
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
                return path[path.index(child):] + [child]
            elif not state.get(child):
                state[child] = 1
                stack.append((child, iter(sorted(edges.get(child, ())))))
                path.append(child)
    return None


def main():
    faults = []
    files = sorted(source_files())
    known = set(files)
    edges = {}
    for path in files:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        top = path.split("/")[0]
        plain = "/gui/" not in "/" + path and not path.startswith(DRAWING_PROGRAMS)
        for kind, target in INCLUDE.findall(text):
            if kind == "<":
                if plain and re.match(r"Q[A-Za-z]*(\.h)?$|Qt[A-Za-z]*/", target):
                    faults.append(f"{path}: plain code includes Qt <{target}>")
                continue
            if target not in known:
                continue
            if unit(target) != unit(path):
                edges.setdefault(unit(path), set()).add(unit(target))
            target_top = target.split("/")[0]
            if top in LAYERS and LAYERS.get(target_top, 99) > LAYERS[top]:
                faults.append(f"{path}: {top}/ includes {target}, which is above it")
    circle = find_circle(edges)
    if circle:
        faults.append("include circle: " + " -> ".join(circle))
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(files)} files: no include circle, layers kept, plain code without Qt")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
