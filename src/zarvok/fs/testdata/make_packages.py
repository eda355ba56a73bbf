#!/usr/bin/python3
"""Writes the package fixtures under py/ from the container layouts alone (struct, zlib, lz4.block).

Run with Debian's /usr/bin/python3 (python3-lz4). The member contents follow one rule the C++ tests rebuild:
content(tag, size) = (tag + "|") repeated and cut to `size` bytes.
"""
import os
import struct
import sys
import zlib

import lz4.block

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "py")


def content(tag, size):
    unit = (tag + "|").encode()
    return (unit * (size // len(unit) + 1))[:size]


def pack_member(data, kind):
    if kind == 0:
        return data
    if kind == 1:
        return zlib.compress(data, 9)
    if kind in (2, 5):
        return lz4.block.compress(data, store_size=False)
    raise ValueError(kind)


def write_npk(path, members, gaps=1):
    """members: list of (name, data, kind). Data first, then the index, then the names (each ended by `gaps`
    zero bytes, the last name without one)."""
    body = bytearray()
    records = []
    for name, data, kind in members:
        stored = pack_member(data, kind)
        offset = 24 + len(body)
        body += stored
        records.append(struct.pack("<7I", 0xA5A5A5A5, offset, len(stored), len(data), 0, 0, kind))
    index_offset = 24 + len(body)
    names = (b"\0" * gaps).join(name.encode() for name, _, _ in members)
    header = b"VMPK" + struct.pack("<5I", len(members), 0, 0, 2, index_offset)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(header + bytes(body) + b"".join(records) + names)


def write_volume(path, volume, members):
    """members: list of (name, data, kind)."""
    head = b"ZKRK" + struct.pack("<I", 1) + bytes([len(volume)]) + volume.encode()
    header_len = len(head) + 12
    body = bytearray()
    table = bytearray()
    for name, data, kind in members:
        stored = pack_member(data, kind)
        offset = header_len + len(body)
        body += stored
        raw = name.encode()
        table += struct.pack("<H", len(raw)) + raw + struct.pack("<QIII", offset, len(stored), len(data), kind)
    table_offset = header_len + len(body)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(head + struct.pack("<IQ", len(members), table_offset) + bytes(body) + bytes(table))


def write_code_pack(path, members):
    """members: list of (name, data); every member is a zlib stream."""
    body = bytearray()
    table = bytearray()
    for name, data in members:
        stored = zlib.compress(data)
        offset = 20 + len(body)
        body += stored
        raw = name.encode()
        table += struct.pack("<H", len(raw)) + raw + struct.pack("<QII", offset, len(stored), len(data))
    with open(path, "wb") as f:
        f.write(b"ZKNC" + struct.pack("<IIQ", 1, len(members), 20 + len(body)) + bytes(body) + bytes(table))


def main():
    write_npk(os.path.join(OUT, "R.npk"), [
        ("Textures\\A.dds", content("root-a", 300), 0),
        ("UI/Main.CSB", content("main-csb", 5000), 1),
        ("fx/big.bin", content("lz4-big", 100000), 2),
        ("fx/k5.bin", content("lz4-five", 777), 5),
        ("empty.txt", b"", 1),
    ], gaps=3)
    write_npk(os.path.join(OUT, "R", "ui", "common.npk"), [
        ("Textures\\A.dds", content("common-a", 64), 1),
        ("only/common.txt", content("common-only", 10), 0),
    ])
    write_volume(os.path.join(OUT, "data", "recursos_00.rpk"), "res", [
        ("a.bin", content("vol-00-a", 50), 0),
        ("old.bin", content("vol-00-old", 2000), 1),
    ])
    write_volume(os.path.join(OUT, "data", "recursos_01.rpk"), "res", [
        ("a.bin", content("vol-01-a", 70000), 2),
        ("skins/red/ui/b.png", content("skin-b", 40), 0),
    ])
    write_code_pack(os.path.join(OUT, "data", "nucleo.rpk"), [
        ("f:version", b"1.2.3\nbuild 77\n"),
        ("f:version", b"9.9.9\n"),
    ])
    return 0


if __name__ == "__main__":
    sys.exit(main())
