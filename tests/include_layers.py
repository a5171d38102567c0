#!/usr/bin/env python3
"""Checks every #include in src/ against the layers of ARCHITECTURE.md.

Usage: include_layers.py [ROOT]   (ROOT holds ARCHITECTURE.md and src/; the repository by default)

The layers and their folders are read from ARCHITECTURE.md's "Layers" table: each layer may
include its own folder and the layers above it. What the text around the table adds is kept here:
the folders of one layer do not include each other, except the pairs in SIDEWAYS; the GTK adapter
and the libvips decoder include only the folders in ADAPTERS; only the entry includes an adapter;
nothing else includes a header of the desktop's libraries (NATIVE). Prints each offending line as
"path:line: ..." and exits 1 when there is one.
"""

import os
import re
import sys

# Folders of one layer that may include the other, as (includer, included).
SIDEWAYS = {("src/photos/", "src/scheme/")}
# The adapters beside the core, and the folders each includes besides its own ("src/platform/"
# is the interfaces, not the folders below it): the GTK platform owns the libvips decoder.
ADAPTERS = {
    "src/platform/gtk/": ("src/base/", "src/platform/", "src/platform/vips/", "src/scheme/"),
    "src/platform/vips/": ("src/base/", "src/platform/"),
}
# Library headers that only the adapters include (their first path part, or the header's name).
NATIVE = re.compile(r"^(gtk|gdk|gdk-pixbuf|glib|gio|gobject|webkit|jsc|libsoup|vips|cairo|pango|"
                    r"epoxy)[-/.0-9]|^(glib|gio|gtk|webkit|jsc)\w*\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = (".h", ".cpp", ".inc")


def read_layers(architecture):
    """The layer table: a list of (layer name, [folders]) from the top layer down."""
    layers = []
    section = None
    with open(architecture, encoding="utf-8") as text:
        for line in text:
            if line.startswith("## "):
                section = line.strip()
            elif section == "## Layers" and line.startswith("|"):
                cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
                folders = re.findall(r"`(src/[^`]*)`", cells[1]) if len(cells) > 1 else []
                if folders:
                    layers.append((cells[0], folders))
            elif section == "## Layers" and layers:
                break  # the table has ended
    return layers


def folder_of(path, layers):
    """The table's folder (or the adapter) that the source `path` (from the root) belongs to."""
    for adapter in ADAPTERS:
        if path.startswith(adapter):
            return adapter
    for _, folders in layers:
        for folder in folders:
            if path == folder or (folder.endswith("/") and path.startswith(folder)
                                  and "/" not in path[len(folder):]):
                return folder
    return None


def check(root):
    """The complaints about `root`'s src/, as "path:line: text" lines."""
    architecture = os.path.join(root, "ARCHITECTURE.md")
    layers = read_layers(architecture)
    if not layers:
        return ["ARCHITECTURE.md: no layer table found under '## Layers'"]
    rank = {folder: index for index, (_, folders) in enumerate(layers) for folder in folders}
    name = {folder: layer for layer, folders in layers for folder in folders}
    entry = layers[-1][1]
    complaints = []
    for directory, _, files in os.walk(os.path.join(root, "src")):
        for file in sorted(files):
            if not file.endswith(SOURCES):
                continue
            full = os.path.join(directory, file)
            path = os.path.relpath(full, root).replace(os.sep, "/")
            own = folder_of(path, layers)
            if own is None:
                complaints.append(f"{path}:1: in no layer of ARCHITECTURE.md's table")
                continue
            with open(full, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    bracket, header = match.groups()
                    where = f"{path}:{number}: #include {line.strip()[len('#include'):].strip()}"
                    if bracket == "<":
                        if NATIVE.search(header) and own not in ADAPTERS:
                            complaints.append(f"{where}: a desktop library's header, outside the "
                                              "adapters")
                        continue
                    target = "src/" + header
                    if not os.path.exists(os.path.join(root, target)):
                        beside = os.path.join(os.path.dirname(path), header)
                        if os.path.exists(os.path.join(root, beside)):
                            continue  # a file of the same folder
                        complaints.append(f"{where}: names no file under src/")
                        continue
                    theirs = folder_of(target, layers)
                    if theirs == own:
                        continue
                    if own in ADAPTERS:
                        if theirs not in ADAPTERS[own]:
                            complaints.append(f"{where}: {own} includes only "
                                              f"{', '.join(ADAPTERS[own])}")
                        continue
                    if theirs in ADAPTERS:
                        if own not in entry:
                            complaints.append(f"{where}: only the entry includes an adapter")
                        continue
                    if theirs is None:
                        complaints.append(f"{where}: includes a file in no layer")
                    elif rank[theirs] > rank[own]:
                        complaints.append(f"{where}: {name[own]} includes {name[theirs]}, a "
                                          "layer below it")
                    elif rank[theirs] == rank[own] and (own, theirs) not in SIDEWAYS:
                        complaints.append(f"{where}: {own} includes {theirs}, beside it in "
                                          f"{name[own]}")
    return complaints


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    complaints = check(root)
    for complaint in complaints:
        print(complaint)
    return 1 if complaints else 0


if __name__ == "__main__":
    sys.exit(main())
