#!/usr/bin/env python3
"""Holds every #include "..." under src/ to the libraries the build declares and to the layer table.

Each quoted include is resolved as the compiler does (the including file's folder first, then src/) and mapped to
the library whose folder holds the header, or to <library>_testing for a library's test helpers, or to a generated
library for the headers it makes. A finding is printed as "path:line: kind: message" when:

  undeclared         the including library (or test, or program) does not declare the library it includes:
                     a library may use what it lists as PUBLIC or PRIVATE; its test helpers also what they link;
                     its tests also what their binaries link (TEST_DEPS, <library>_testing, zarvok_base_testing);
  test-helper        a file that is not a test or a test helper includes a <library>_testing header;
  upward             the included library sits in a higher layer of the layer table;
  private-in-header  a library's header includes a library it declares only PRIVATE (its users could not
                     compile it: the dependency must be PUBLIC);
  unknown-header     the header is no file under src/ and no generated header;
  no-library         a file under src/ belongs to no library or program;
and for the declarations themselves (reported against the library's CMakeLists.txt, line 1):
  declared-upward    a library declares a library of a higher layer;
  cycle              declared dependencies go round in a circle;
  no-layer           a library the build defines has no line in the layer table, or a line names none.

The declarations come from the manifest the CMake configure step writes (build/<preset>/layers/libraries.json).
Exit status 0 when there is no finding, 1 otherwise, 2 for unusable input.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
from dataclasses import dataclass
from pathlib import PurePosixPath

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".c")
TESTING_SUFFIX = "_testing"


@dataclass(frozen=True, order=True)
class Finding:
    path: str  # relative to the project root, e.g. "src/zarvok/fs/npk.cpp"
    line: int
    kind: str
    message: str

    def __str__(self) -> str:
        return f"{self.path}:{self.line}: {self.kind}: {self.message}"


class InputError(Exception):
    pass


@dataclass
class Library:
    name: str
    folder: str | None  # under src/, for libraries built from a folder
    files: tuple[str, ...]  # under src/, for programs built from single files
    generated_headers: tuple[str, ...]
    public: frozenset[str]
    private: frozenset[str]
    test_links: frozenset[str]
    testing_links: frozenset[str]
    testing_headers: frozenset[str]

    @property
    def declared(self) -> frozenset[str]:
        return self.public | self.private


def read_layers(text: str) -> dict[str, int]:
    """The layer rank of every library named in the table (0 is the lowest)."""
    ranks: dict[str, int] = {}
    rank = -1
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            rank += 1
            continue
        if rank < 0:
            raise InputError(f"layer table line {number}: {line!r} comes before the first [layer]")
        if line in ranks:
            raise InputError(f"layer table line {number}: {line} is listed twice")
        ranks[line] = rank
    return ranks


def read_manifest(data: dict) -> dict[str, Library]:
    libraries: dict[str, Library] = {}
    for entry in data.get("libraries", []):
        name = entry["name"]
        libraries[name] = Library(
            name=name,
            folder=entry.get("folder"),
            files=tuple(entry.get("files", [])),
            generated_headers=tuple(entry.get("generated_headers", [])),
            public=frozenset(entry.get("public", [])),
            private=frozenset(entry.get("private", [])),
            test_links=frozenset(entry.get("test_links", [])),
            testing_links=frozenset(entry.get("testing_links", [])),
            testing_headers=frozenset(entry.get("testing_headers", [])),
        )
    return libraries


def base_library(target: str) -> str:
    return target[: -len(TESTING_SUFFIX)] if target.endswith(TESTING_SUFFIX) else target


def is_test_source(path: str) -> bool:
    return path.endswith("_test.cpp")


class Tree:
    """The libraries of the manifest, seen from the files under src/."""

    def __init__(self, src: str, libraries: dict[str, Library]):
        self.src = src
        self.libraries = libraries
        self.folders = sorted(
            ((lib.folder, lib) for lib in libraries.values() if lib.folder is not None),
            key=lambda item: len(item[0]),
            reverse=True,
        )
        self.program_files = {f: lib for lib in libraries.values() for f in lib.files}
        self.generated = {h: lib for lib in libraries.values() for h in lib.generated_headers}

    def library_of(self, rel: str) -> Library | None:
        for folder, lib in self.folders:
            if rel.startswith(folder + "/"):
                return lib
        return self.program_files.get(rel)

    def target_of(self, rel: str) -> str | None:
        lib = self.library_of(rel)
        if lib is None or lib.folder is None:
            return None
        return lib.name + TESTING_SUFFIX if rel in lib.testing_headers else lib.name

    def resolve(self, including: str, name: str) -> str | None:
        """The included file under src/ (as a path relative to it), the compiler's way; None when not there."""
        for candidate in (PurePosixPath(including).parent / name, PurePosixPath(name)):
            rel = os.path.normpath(str(candidate)).replace(os.sep, "/")
            if not rel.startswith("../") and os.path.isfile(os.path.join(self.src, rel)):
                return rel
        return None


def source_files(src: str) -> list[str]:
    out = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                out.append(os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/"))
    return out


def check(src: str, libraries: dict[str, Library], ranks: dict[str, int], src_label: str = "src") -> list[Finding]:
    tree = Tree(src, libraries)
    findings: list[Finding] = []

    def where(rel: str) -> str:
        return f"{src_label}/{rel}"

    def lists_file(lib: Library) -> str:
        return where(f"{lib.folder}/CMakeLists.txt") if lib.folder is not None else "CMakeLists.txt"

    # The declarations.
    for lib in libraries.values():
        if lib.name not in ranks:
            findings.append(Finding(lists_file(lib), 1, "no-layer", f"{lib.name} has no line in the layer table"))
    for name in ranks:
        if name not in libraries:
            findings.append(
                Finding("tools/layers/layers.txt", 1, "no-layer", f"the layer table names {name}, which the build does not define")
            )
    for lib in libraries.values():
        if lib.name not in ranks:
            continue
        for dep in sorted(lib.declared | lib.testing_links):
            dep_lib = base_library(dep)
            if dep_lib in ranks and ranks[dep_lib] > ranks[lib.name]:
                findings.append(
                    Finding(lists_file(lib), 1, "declared-upward", f"{lib.name} declares {dep}, which sits in a higher layer")
                )
    findings.extend(cycles(libraries, lists_file))

    # The includes.
    for rel in source_files(src):
        lib = tree.library_of(rel)
        if lib is None:
            findings.append(Finding(where(rel), 1, "no-library", "the file belongs to no library or program"))
            continue
        if lib.folder is not None and "/testdata/" in f"/{rel}" and rel not in lib.testing_headers:
            continue  # fixtures, not built
        if lib.folder is None:
            unit, own, allowed, is_test = lib.name, {lib.name}, lib.declared, False
        elif rel in lib.testing_headers:
            unit, is_test = lib.name + TESTING_SUFFIX, True
            own = {lib.name, lib.name + TESTING_SUFFIX}
            allowed = lib.declared | lib.testing_links
        elif is_test_source(rel):
            unit, is_test = lib.name + " tests", True
            own = {lib.name, lib.name + TESTING_SUFFIX}
            allowed = lib.declared | lib.test_links
        else:
            unit, own, allowed, is_test = lib.name, {lib.name}, lib.declared, False
        public_header = lib.folder is not None and not is_test and rel.endswith((".hpp", ".h"))

        with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1)
            resolved = tree.resolve(rel, name)
            if resolved is not None:
                target = tree.target_of(resolved)
                if target is None:
                    findings.append(
                        Finding(where(rel), number, "unknown-header", f'"{name}" is in no library')
                    )
                    continue
            elif name in tree.generated:
                target = tree.generated[name].name
            else:
                findings.append(
                    Finding(where(rel), number, "unknown-header", f'"{name}" is no header under src/ and no generated header')
                )
                continue
            if target in own:
                continue
            edge = f'{unit} -> {target} ("{name}")'
            if target.endswith(TESTING_SUFFIX) and not is_test:
                findings.append(Finding(where(rel), number, "test-helper", f"{edge}: a test helper outside the tests"))
            elif target not in allowed:
                findings.append(Finding(where(rel), number, "undeclared", f"{edge}: {lib.name} does not declare {target}"))
            target_lib = base_library(target)
            if target_lib in ranks and lib.name in ranks and ranks[target_lib] > ranks[lib.name]:
                findings.append(Finding(where(rel), number, "upward", f"{edge}: {target_lib} sits in a higher layer"))
            if public_header and target in lib.private and target not in lib.public:
                findings.append(
                    Finding(where(rel), number, "private-in-header", f"{edge}: a header includes a PRIVATE dependency")
                )
    return sorted(set(findings))


def cycles(libraries: dict[str, Library], lists_file) -> list[Finding]:
    """One finding per library on a circle of declared dependencies between libraries of the manifest."""
    graph = {name: sorted(d for d in lib.declared if d in libraries) for name, lib in libraries.items()}
    findings = []
    state: dict[str, int] = {}  # 1 on the current path, 2 done
    path: list[str] = []
    reported: set[str] = set()

    def visit(node: str) -> None:
        state[node] = 1
        path.append(node)
        for dep in graph[node]:
            if state.get(dep) == 1:
                circle = path[path.index(dep) :] + [dep]
                key = min(circle[:-1])
                if key not in reported:
                    reported.add(key)
                    findings.append(
                        Finding(lists_file(libraries[dep]), 1, "cycle", "declared dependencies go round: " + " -> ".join(circle))
                    )
            elif dep not in state:
                visit(dep)
        path.pop()
        state[node] = 2

    for name in sorted(graph):
        if name not in state:
            visit(name)
    return findings


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", required=True, help="the src/ folder")
    parser.add_argument("--manifest", required=True, help="libraries.json written by the CMake configure step")
    parser.add_argument("--layers", required=True, help="the layer table")
    args = parser.parse_args(argv)
    try:
        with open(args.manifest, encoding="utf-8") as f:
            libraries = read_manifest(json.load(f))
        with open(args.layers, encoding="utf-8") as f:
            ranks = read_layers(f.read())
    except (OSError, ValueError, KeyError, InputError) as e:
        print(f"check_includes: {e}", file=sys.stderr)
        return 2
    findings = check(args.src, libraries, ranks)
    for finding in findings:
        print(finding)
    if findings:
        print(f"check_includes: {len(findings)} finding(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
