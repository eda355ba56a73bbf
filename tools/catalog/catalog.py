#!/usr/bin/env python3
"""Builds and checks the protocol catalogue (data/protocol/catalog.json) from its provenance table.

The table (provenance.tsv, beside this script) has one row per record:

  record         "structure" or "protocol"
  group          "auth", "login" or "game" ("-" for structures)
  direction      "client_to_server" or "server_to_client" ("-" for structures)
  name           the structure or call name
  id             the call's numeric id (empty until assigned, "-" for structures)
  id_status      "stated" (the id is known) or "assigned" (given here from the private range)
  fields         "name:type" items separated by blanks, "[]" after the type for a list; "-" for none
  fields_status  "stated" (fields and types known), "kinds only" (value kinds known, types chosen to fit
                 them) or "name only" (nothing known beyond the name: no fields yet)

Commands:
  assign   give every protocol row without an id the next free id of its (group, direction), counting up
           from ASSIGNED_BASE, and write the ids back into the table (so they are never renumbered)
  build    write catalog.json from the table (keys in alphabetical order, one record per line); the same
           table always gives the same bytes
  check    validate catalog.json with the reader's rules and compare it with the table
  stats    print the counts of records by status

Standard library only.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TABLE = os.path.join(HERE, "provenance.tsv")
CATALOG = os.path.join(ROOT, "data", "protocol", "catalog.json")

# Ids handed out here start far above every stated id, so a stated id never collides with one.
ASSIGNED_BASE = 10000

PRIMITIVES = ["uint8", "uint16", "uint32", "uint64", "int8", "int16", "int32", "int64", "float", "double",
              "string", "bytes", "vector2", "vector3", "rotation"]
GROUPS = {"auth": 0, "login": 1, "game": 2}
GROUP_NAMES = {0: "Auth", 1: "Login", 2: "Game"}
DIRECTIONS = {"client_to_server": 0, "server_to_client": 1}
COLUMNS = ["record", "group", "direction", "name", "id", "id_status", "fields", "fields_status"]
FIELD_STATUSES = {"stated", "kinds only", "name only"}
ID_STATUSES = {"stated", "assigned"}
U32_MAX = 0xFFFFFFFF


class Invalid(Exception):
    pass


# ---- the table ----

def read_table(path=TABLE):
    header = None
    rows = []
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            if line.startswith("#"):
                if header is None:
                    header = line
                continue
            cells = line.split("\t")
            if len(cells) != len(COLUMNS):
                raise Invalid(f"{path}:{lineno}: {len(cells)} columns, expected {len(COLUMNS)}")
            row = dict(zip(COLUMNS, cells))
            row["line"] = lineno
            rows.append(row)
    return header, rows


def write_table(header, rows, path=TABLE):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write((header or "# " + "\t".join(COLUMNS)) + "\n")
        for row in rows:
            f.write("\t".join(row[c] for c in COLUMNS) + "\n")
    os.replace(tmp, path)


def parse_fields(text, where):
    if text == "-":
        return []
    fields = []
    for item in text.split(" "):
        name, sep, type_name = item.partition(":")
        if not sep or not name or not type_name:
            raise Invalid(f"{where}: bad field {item!r}")
        is_list = type_name.endswith("[]")
        if is_list:
            type_name = type_name[:-2]
        fields.append([name, type_name, is_list])
    return fields


def check_rows(rows):
    for row in rows:
        where = f"line {row['line']} ({row['name']})"
        if row["record"] not in ("structure", "protocol"):
            raise Invalid(f"{where}: unknown record kind {row['record']!r}")
        if row["fields_status"] not in FIELD_STATUSES:
            raise Invalid(f"{where}: unknown fields status {row['fields_status']!r}")
        if row["fields_status"] == "name only" and row["fields"] != "-":
            raise Invalid(f"{where}: a name-only record has no fields")
        parse_fields(row["fields"], where)
        if row["record"] == "protocol":
            if row["group"] not in GROUPS or row["direction"] not in DIRECTIONS:
                raise Invalid(f"{where}: bad group or direction")
            if row["id_status"] not in ID_STATUSES:
                raise Invalid(f"{where}: unknown id status {row['id_status']!r}")
            if row["id"] and not row["id"].isdigit():
                raise Invalid(f"{where}: bad id {row['id']!r}")


def assign_ids(rows):
    used = {}
    for row in rows:
        if row["record"] == "protocol" and row["id"]:
            used.setdefault((row["group"], row["direction"]), set()).add(int(row["id"]))
    given = 0
    for row in rows:
        if row["record"] != "protocol" or row["id"]:
            continue
        key = (row["group"], row["direction"])
        taken = used.setdefault(key, set())
        candidate = max([ASSIGNED_BASE - 1] + [i for i in taken if i >= ASSIGNED_BASE]) + 1
        row["id"] = str(candidate)
        row["id_status"] = "assigned"
        taken.add(candidate)
        given += 1
    return given


# ---- the document ----

def build_document(rows):
    structures = []
    protocols = []
    for row in rows:
        where = f"line {row['line']} ({row['name']})"
        fields = parse_fields(row["fields"], where)
        if row["record"] == "structure":
            structures.append({"fields": fields, "name": row["name"]})
        else:
            if not row["id"]:
                raise Invalid(f"{where}: no id yet (run the assign command)")
            protocols.append({"direction": row["direction"], "fields": fields, "group": row["group"],
                              "id": int(row["id"]), "name": row["name"]})
    structures.sort(key=lambda s: s["name"])
    protocols.sort(key=lambda p: (GROUPS[p["group"]], DIRECTIONS[p["direction"]], p["id"]))
    return structures, protocols


def render(structures, protocols):
    def line(record):
        return json.dumps(record, ensure_ascii=False, separators=(",", ":"), sort_keys=True)

    out = ["{", '"protocols":[']
    out.append(",\n".join(line(p) for p in protocols))
    out.append("],")
    out.append('"structures":[')
    out.append(",\n".join(line(s) for s in structures))
    out.append("],")
    out.append('"version":1')
    out.append("}")
    return "\n".join(x for x in out if x != "") + "\n"


# ---- the reader's rules ----

def as_u32(value, what):
    if isinstance(value, bool) or not isinstance(value, int) or value < 0 or value > U32_MAX:
        raise Invalid(f"Json: {what} is not an unsigned 32-bit number")
    return value


def read_record(value, keys, what):
    if isinstance(value, list):
        if len(value) != len(keys):
            raise Invalid(f"Json: expected {what}")
        return dict(zip(keys, value))
    if not isinstance(value, dict):
        raise Invalid(f"Json: expected {what}")
    for k in keys:
        if k not in value:
            raise Invalid(f"Json: missing field `{k}`")
    return value


def read_triples(value):
    if not isinstance(value, list):
        raise Invalid("Json: expected a sequence")
    for t in value:
        if (not isinstance(t, list) or len(t) != 3 or not isinstance(t[0], str) or not isinstance(t[1], str)
                or not isinstance(t[2], bool)):
            raise Invalid("Json: expected a tuple of size 3")
    return value


def validate_document(text):
    """Applies the catalogue reader's rules; returns (structures, protocols) or raises Invalid."""
    try:
        doc = json.loads(text)
    except ValueError as e:
        raise Invalid(f"Json: {e}")
    doc = read_record(doc, ["version", "structures", "protocols"], "struct RawFile")
    version = as_u32(doc["version"], "version")
    if not isinstance(doc["structures"], list) or not isinstance(doc["protocols"], list):
        raise Invalid("Json: expected a sequence")
    structures = [read_record(s, ["name", "fields"], "struct RawStructure") for s in doc["structures"]]
    protocols = [read_record(p, ["group", "direction", "name", "id", "fields"], "struct RawProtocol")
                 for p in doc["protocols"]]
    for s in structures:
        if not isinstance(s["name"], str):
            raise Invalid("Json: expected a string")
        read_triples(s["fields"])
    for p in protocols:
        for k in ("group", "direction", "name"):
            if not isinstance(p[k], str):
                raise Invalid("Json: expected a string")
        as_u32(p["id"], "id")
        read_triples(p["fields"])
    if version != 1:
        raise Invalid(f"Version: {version}")

    index = {}
    for i, s in enumerate(structures):
        if s["name"] in index:
            raise Invalid(f"structure {s['name']} defined twice")
        index[s["name"]] = i

    def resolve(owner, fields):
        for name, type_name, _ in fields:
            if type_name not in PRIMITIVES and type_name not in index:
                raise Invalid(f"{owner}.{name}: unknown type {type_name}")

    for s in structures:
        resolve(s["name"], s["fields"])
    # No structure contains itself: depth-first, three marks.
    marks = [0] * len(structures)  # 0 unvisited, 1 on the path, 2 finished

    def visit(i):
        if marks[i] == 1:
            raise Invalid(f"structure {structures[i]['name']} contains itself")
        if marks[i] == 2:
            return
        marks[i] = 1
        for _, type_name, _ in structures[i]["fields"]:
            if type_name not in PRIMITIVES:
                visit(index[type_name])
        marks[i] = 2

    sys.setrecursionlimit(max(1000, 4 * len(structures) + 100))
    for i in range(len(structures)):
        visit(i)
    for p in protocols:
        if p["group"] not in GROUPS:
            raise Invalid(f"unknown group {p['group']}")
        if p["direction"] not in DIRECTIONS:
            raise Invalid(f"unknown direction {p['direction']}")
        resolve(p["name"], p["fields"])
    seen = set()
    for p in sorted(protocols, key=lambda p: (GROUPS[p["group"]], DIRECTIONS[p["direction"]], p["id"])):
        key = (p["direction"], p["group"], p["id"])
        if key in seen:
            raise Invalid(f"message id {p['id']} used twice in {GROUP_NAMES[GROUPS[p['group']]]}")
        seen.add(key)
    return structures, protocols


# ---- commands ----

def stats(rows):
    out = {}
    for row in rows:
        kind = row["record"]
        out.setdefault(kind, {}).setdefault("total", 0)
        out[kind]["total"] += 1
        key = "fields " + row["fields_status"]
        out[kind][key] = out[kind].get(key, 0) + 1
        if kind == "protocol":
            key = "id " + row["id_status"]
            out[kind][key] = out[kind].get(key, 0) + 1
            gd = f"{row['group']} {row['direction']}"
            out[kind][gd] = out[kind].get(gd, 0) + 1
    return out


def main(argv):
    if len(argv) != 2 or argv[1] not in ("assign", "build", "check", "stats"):
        print(__doc__, file=sys.stderr)
        return 2
    command = argv[1]
    try:
        header, rows = read_table()
        check_rows(rows)
        if command == "assign":
            given = assign_ids(rows)
            write_table(header, rows)
            print(f"assigned {given} ids")
            return 0
        if command == "stats":
            print(json.dumps(stats(rows), indent=1, sort_keys=True))
            return 0
        structures, protocols = build_document(rows)
        if command == "build":
            text = render(structures, protocols)
            validate_document(text)
            os.makedirs(os.path.dirname(CATALOG), exist_ok=True)
            tmp = CATALOG + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(tmp, CATALOG)
            print(f"wrote {CATALOG}: {len(structures)} structures, {len(protocols)} protocols")
            return 0
        # check
        with open(CATALOG, encoding="utf-8") as f:
            text = f.read()
        validate_document(text)
        expected = render(structures, protocols)
        if expected != text:
            print("catalog.json differs from the provenance table: run `catalog.py build`", file=sys.stderr)
            return 1
        print(f"ok: {len(structures)} structures, {len(protocols)} protocols")
        return 0
    except Invalid as e:
        print(f"catalog: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
