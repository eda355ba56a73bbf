#!/usr/bin/python3
"""Writes the small golden files the format readers' tests read, using only the standard library.

The files are written from the format descriptions alone, independently of the C++ fixture writers, so that no
reader is checked only by the code written beside it. Run it from anywhere; it writes next to itself:

    /usr/bin/python3 src/zarvok/formats/testdata/make_golden.py

The values written here are the ones golden_test.cpp expects; change both together.
"""

import base64
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def f32(v):
    return struct.pack("<f", v)


def round_f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


# ---- binary XML ----

def bx_value(kind, v=None):
    if kind == "none":
        return b"\x00"
    if kind == "text":
        return b"\x01" + v.encode("utf-8") + b"\x00"
    if kind == "i32":
        return b"\x02" + struct.pack("<i", v)
    if kind == "u8":
        return b"\x03" + struct.pack("<B", v)
    if kind == "f32":
        return b"\x05" + f32(v)
    if kind == "floats":
        return b"\x06" + struct.pack("<I", len(v)) + b"".join(f32(x) for x in v)
    if kind == "i64":
        return b"\x07" + struct.pack("<q", v)
    raise ValueError(kind)


def bxml(root):
    """root: (name, [(attr, kind, value)], (kind, value), [children]); written breadth first."""
    elements, attributes = [], []

    def intern(pool, s):
        if s not in pool:
            pool.append(s)
        return pool.index(s)

    order, queue = [], [root]
    while queue:
        node = queue.pop(0)
        order.append(node)
        queue.extend(node[3])
    headers, bodies = b"", b""
    for name, attrs, value, children in order:
        headers += varint(intern(elements, name)) + varint(len(children))
        body = varint(len(attrs))
        for aname, kind, v in attrs:
            body += varint(intern(attributes, aname)) + bx_value(kind, v)
        bodies += body + bx_value(*value)
    pool = lambda p: varint(len(p)) + b"".join(s.encode("utf-8") + b"\x00" for s in p)
    return (bytes([0xC1, 0x59, 0x41, 0x0D]) + b"\x00" * 8 + pool(elements) + pool(attributes) + b"\x00" * 8 +
            varint(len(order)) + headers + bodies)


def el(name, attrs=(), value=("none", None), children=()):
    return (name, list(attrs), value, list(children))


# Float values whose text the reader must print exactly as Python's correctly rounded "%.6f" does.
FLOAT_TEXTS = [0.5, 0.0078125, 1.0 / 3.0, 1e-7, 123456.789, -2.5e-6, 3.4028234663852886e38, 2.0 ** -149, 0.1]


def golden_bxml():
    checks = [el("check", [("v", "f32", x), ("want", "text", "%.6f" % round_f32(x))]) for x in FLOAT_TEXTS]
    doc = el("Doc", [("title", "text", "caf\u00e9"), ("count", "i32", -42), ("byte", "u8", 255),
                     ("big", "i64", 2 ** 53 + 1), ("vec", "floats", [1.0, 2.5, -3.0])],
             ("text", "root"),
             [el("Floats", [], ("none", None), checks),
              el("Chain", [], ("f32", 0.25), [el("Leaf", [("id", "i32", 7)], ("i64", -5))])])
    write("golden.bxml", bxml(doc))

    mtg = el("Root", [], ("none", None), [el("MaterialGroup", [], ("none", None), [
        el("Entry", [], ("none", None), [el("Material", [], ("none", None), [
            el("Technique", [("TechName", "text", "shader\\model.fx::TShader")]),
            el("ParamTable", [], ("none", None), [
                el("Tex0", [("Value", "text", "tex/rock_c.dds")]),
                el("SpecColor", [("Value", "floats", [1.0, 0.5, 0.25, 1.0])])]),
            el("TextureStageState", [], ("none", None), [
                el("Stage0", [("TextureTrans", "text", "true"), ("UOffset", "f32", 0.25), ("UTime", "f32", 4.0)])]),
            el("RenderStates", [("AlphaRef", "i32", 128), ("CullBack", "text", "false")], ("none", None),
               [el("TransparentMode", [("TransparentMode", "u8", 2)])])])]),
        el("Entry")])])
    write("golden.mtg", bxml(mtg))

    veg = struct.pack("<8f", 1, 2, 3, 4, 5, 6, 7, 8) * 2
    scene = el("Root", [], ("none", None), [el("Scene", [], ("none", None), [el("Entities", [], ("none", None), [
        el("AllFiles", [], ("none", None), [el("f", [("Path", "text", "Models\\Rock.gim")]),
                                            el("f", [("Path", "text", "FX\\Smoke.sfx")])]),
        el("ModelLightmaps", [], ("none", None), [el("f", [("Path", "text", "lm0.dds")])]),
        el("Models", [], ("none", None), [
            el("m", [("FilePathIndex", "i32", 0), ("Name", "text", "rock"), ("Flag", "text", "1024"),
                     ("Position", "floats", [1.0, 2.0, 3.0])], ("none", None),
               [el("Lightmap", [], ("none", None), [el("sub_lightmap", [
                   ("texture_index", "u8", 0), ("uv_scale", "floats", [0.5, 0.5]), ("uv_ofs", "floats", [0.25, 0.0]),
                   ("lightmap_scale", "floats", [2.0, 2.0, 2.0])])])])]),
        el("Fxes", [], ("none", None), [el("f", [("FilePathIndex", "i32", 1), ("Name", "text", "smoke")])]),
        el("Vegetation", [], ("none", None), [el("k", [("path_idx", "i32", 0),
                                                       ("data", "text", base64.b64encode(veg).decode())])])])])])
    write("golden.scn", bxml(scene))


# ---- meshes: version 3 with a skeleton, two submeshes ----

def golden_mesh():
    out = struct.pack("<IHHI", 0xBBC88034, 3, 5, 1)
    names = [b"Root", b"Arm"]
    out += struct.pack("<H", 2) + bytes([255, 0])
    out += b"".join(n.ljust(32, b"\x00") for n in names)
    out += b"\x00"  # no extra block
    out += b"".join(f32(float(b * 16 + k)) for b in range(2) for k in range(16))
    out += b"\x00"  # end flag
    end_at = len(out)
    out += struct.pack("<I", 0)  # declared end, patched below
    out += struct.pack("<IIBB", 3, 1, 1, 1)  # submesh 0: 3 vertices, 1 triangle, one UV set, one colour set
    out += struct.pack("<IIBB", 4, 2, 0, 0)  # submesh 1: 4 vertices, 2 triangles
    out += struct.pack("<H", 1)
    out += struct.pack("<II", 7, 3)
    positions = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (-2, 5, 1), (3, -1, 4), (0, 0, 9), (1, 1, 1)]
    out += b"".join(f32(c) for p in positions for c in p)
    out += b"".join(f32(c) for _ in positions for c in (0.0, 1.0, 0.0))
    out += struct.pack("<H", 0)  # no tangents
    out += struct.pack("<9H", 0, 1, 2, 3, 4, 5, 6, 5, 4)
    out += b"".join(f32(c) for c in (0.0, 0.0, 1.0, 0.0, 0.0, 1.0))  # submesh 0, UV set 0
    out += bytes([0, 128, 255, 255]) * 3  # submesh 0 colours: blue, green, red, alpha
    out += bytes([0, 1, 0, 0]) * 7  # bone indices
    out += b"".join(f32(c) for _ in positions for c in (0.75, 0.25, 0.0, 0.0))
    out = out[:end_at] + struct.pack("<I", len(out)) + out[end_at + 4:]
    write("golden_v3.mesh", out)


# ---- roads ----

def golden_road():
    out = b"road" + struct.pack("<IIII", 0, 2, 3, 56)
    for i in range(3):
        out += struct.pack("<3f", float(i), 0.5, -float(i))
        out += bytes([0x10, 0x20, 0x30, 0xFF])
        out += struct.pack("<2f2f3f3f", 0.25 * i, 1.0, 0.5, 0.125 * i, 0.0, 1.0, 0.0, 0.0, 0.0, 4.0)
    out += struct.pack("<I3H", 3, 0, 1, 2)
    write("golden.road", out)


# ---- skeleton and animation containers ----

def half(v):
    return struct.pack("<e", v)


def gis_clip(name, half_positions):
    out = name.ljust(64, b"\x00") + b"\x00" * 32
    out += struct.pack("<H", 2) + b"root".ljust(32, b"\x00") + b"spine".ljust(32, b"\x00")
    out += struct.pack("<IBBHIBB", 24, 1, 0, 7, 0, 1 if half_positions else 0, 0)
    out += struct.pack("<H3f", 3, 0.0, 500.0, 1000.0)
    # root: animated positions (three keys), constant rotation and scale
    out += bytes([1, 0, 0, 0])
    pos = [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 4.0, 0.5, -2.0]
    out += b"".join(half(v) if half_positions else f32(v) for v in pos)
    out += struct.pack("<4f3f", 0, 0, 0, 1, 1, 1, 1)
    # spine: all constant
    out += bytes([0, 0, 0, 0])
    out += (b"".join(half(v) for v in (5.0, 6.0, 7.0)) if half_positions else struct.pack("<3f", 5, 6, 7))
    out += struct.pack("<4f3f", 0, 0, 0, 1, 2, 2, 2)
    out += b"\x00"  # no pivot
    return out


def golden_gis():
    bones = [b"root", b"spine"]
    out = b"ZGIS" + struct.pack("<IHI", 0x03060002, 1, 2)
    out += b"".join(b.ljust(32, b"\x00") for b in bones)
    out += struct.pack("<10f", 0, 0, 0, 1, 1, 2, 3, 1, 1, 1)
    out += struct.pack("<10f", 0, 0, 0, 1, 0, 10, 0, 1, 1, 1)
    out += struct.pack("<I", 0)
    out += gis_clip(b"walk", True)
    write("golden.gis", out)
    write("golden_clip.gis", gis_clip(b"idle", False))


# ---- terrain chunk ----

def golden_chunk():
    out = b"\x00" * 12 + struct.pack("<I", 1) + struct.pack("<I", 2) + b"xy"
    # tile header: size 548 with the 128 values
    out += struct.pack("<IIIIiiIIfI", 0, 548, 0, 32, 1, -1, 0, 77, 31.25, 0)
    out += b"".join(f32(float(i)) for i in range(128))
    heights = [float(x + 100 * z) for z in range(33) for x in range(33)]
    out += struct.pack("<II", 9, 0) + b"".join(f32(h) for h in heights) + struct.pack("<3267H", *([65535] * 3267))
    out += struct.pack("<I", 24) + struct.pack("<4f", 0.0, 0.0, 1.0, 1.0)
    # tag 23: tileset 4, one size-2 plane for blend channel 1, one block-coded layer alpha plane
    plane = b"".join(b"\x00\x09" for _ in range(1024))
    out += struct.pack("<IIII", 23, 4, 0, 2) + struct.pack("<II", 1, 2) + b"\x00\x2a"
    out += struct.pack("<II", 131, len(plane)) + plane
    tris = [0, 1, 34, 0, 34, 33]
    out += struct.pack("<II", 22, 2 * len(tris)) + struct.pack("<6H", *tris)
    out += struct.pack("<I", 2) + b"ignored after an unknown tag"
    write("golden.chunk", out)


# ---- DDS ----

def dds_header(width, height, mips, fourcc=None, masks=None):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | (0x20000 if mips else 0)
    head = b"DDS " + struct.pack("<7I", 124, flags, height, width, 0, 0, mips) + b"\x00" * 44
    if fourcc:
        pf = struct.pack("<II", 32, 0x4) + fourcc + struct.pack("<5I", 0, 0, 0, 0, 0)
    else:
        pf = struct.pack("<II", 32, 0x41) + struct.pack("<I", 0) + struct.pack("<5I", 32, *masks)
    caps = struct.pack("<5I", 0x1000 | (0x400008 if mips else 0), 0, 0, 0, 0)
    return head + pf + caps


def golden_dds():
    # 16 x 8 DXT1 with a full chain of 5 levels, every level 0x5A-filled: 64, 16, 8, 8, 8 bytes.
    levels = [64, 16, 8, 8, 8]
    write("golden_dxt1.dds", dds_header(16, 8, 5, b"DXT1") + b"".join(bytes([0x5A] * n) for n in levels))
    # 2 x 2 BGRA: blue, green, red, alpha pixels
    pixels = bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 128])
    write("golden_bgra.dds", dds_header(2, 2, 1, None, (0xFF0000, 0xFF00, 0xFF, 0xFF000000)) + pixels)


# ---- tree ----

def golden_tree():
    text = ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n  <AllFiles>\n"
            "    <File_0 Path=\"trees\\Pine.gim\"/>\n  </AllFiles>\n  <Models>\n"
            "    <Tree Path=\"0\" Name=\"pine &amp; co\" Position=\"1, 2, 3\" Scale=\"2,2,2\" UserID0=\"9\"/>\n"
            "  </Models>\n</Root>\n")
    write("golden.tree", text.encode("utf-8"))


if __name__ == "__main__":
    golden_bxml()
    golden_mesh()
    golden_road()
    golden_gis()
    golden_chunk()
    golden_dds()
    golden_tree()
