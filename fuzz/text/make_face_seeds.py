#!/usr/bin/env python3
"""Writes the seeds of the face-bytes fuzz target: a tiny TrueType face made here table by table
(square glyphs for 'a' and 'b', a notdef), the same face in a two-member collection, a few cut
and damaged copies, and a bitmap (BDF) face. Each seed's first byte is the face index the target
asks for. Run it from this folder to regenerate corpus/face_open_fuzz/."""
import os
import struct


def table_checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def tiny_face(upem=1000):
    square = struct.pack(">hhhhh", 1, 100, 0, 500, 600)  # one contour, box
    square += struct.pack(">H", 3)  # end point of contour 0
    square += struct.pack(">H", 0)  # no instructions
    square += bytes([1, 1, 1, 1])  # on-curve points, long coordinates
    square += struct.pack(">hhhh", 100, 0, 400, 0)  # x deltas
    square += struct.pack(">hhhh", 0, 600, 0, -600)  # y deltas
    square += b"\0" * (-len(square) % 2)
    glyf = square * 3  # notdef, 'a' and 'b' share the shape
    loca = struct.pack(">HHHH", 0, len(square) // 2, 2 * len(square) // 2, len(glyf) // 2)
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, upem, 0, 0,
                       0, 0, 500, 600, 0, 8, 2, 0, 0)
    hhea = struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, 800, -200, 0, 600, 0, 0, 500, 1, 0, 0, 0,
                       0, 0, 0, 0, 3)
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, 3, 4, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = struct.pack(">HhHhHh", 600, 100, 600, 100, 600, 100)
    # cmap format 4 mapping 'a' and 'b' to glyphs 1 and 2.
    segs = [(0x61, 0x62, -0x61 + 1), (0xFFFF, 0xFFFF, 1)]
    n = len(segs)
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * n, 0, 2 * n, 2, 0, 2 * n - 2)
    sub += b"".join(struct.pack(">H", e) for _, e, _ in segs) + b"\0\0"
    sub += b"".join(struct.pack(">H", s) for s, _, _ in segs)
    sub += b"".join(struct.pack(">h", d) for _, _, d in segs)
    sub += b"\0\0" * n
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub
    name_text = "Tiny".encode("utf-16-be")
    ps = "Tiny-Regular".encode("utf-16-be")
    name = struct.pack(">HHH", 0, 2, 6 + 24) + struct.pack(">HHHHHH", 3, 1, 0x409, 1, len(name_text), 0)
    name += struct.pack(">HHHHHH", 3, 1, 0x409, 6, len(ps), len(name_text)) + name_text + ps
    post = struct.pack(">IIhhIIIII", 0x00030000, 0, 0, 0, 0, 0, 0, 0, 0)
    tables = {b"cmap": cmap, b"glyf": glyf, b"head": head, b"hhea": hhea, b"hmtx": hmtx,
              b"loca": loca, b"maxp": maxp, b"name": name, b"post": post}
    return sfnt(tables)


def sfnt(tables, base=0):
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x00010000, len(tags), 128, 3, len(tags) * 16 - 128)
    offset = base + 12 + 16 * len(tags)
    body = b""
    for t in tags:
        data = tables[t]
        out += t + struct.pack(">III", table_checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def collection(face):
    header = b"ttcf" + struct.pack(">IIII", 0x00010000, 2, 20, 20)
    return header + face_at(20)


def face_at(base):
    face = tiny_face()
    # Re-lay the directory so table offsets count from the collection's start.
    return rebase(face, base)


def rebase(face, base):
    count = struct.unpack(">H", face[4:6])[0]
    out = bytearray(face)
    for i in range(count):
        rec = 12 + 16 * i
        off = struct.unpack(">I", face[rec + 8:rec + 12])[0]
        out[rec + 8:rec + 12] = struct.pack(">I", off + base)
    return bytes(out)


BDF = (b"STARTFONT 2.1\nFONT -t-f-m-r-n--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
       b"FONTBOUNDINGBOX 8 8 0 0\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\n"
       b"BBX 8 8 0 0\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\nENDFONT\n")


def main():
    out = "corpus/face_open_fuzz"
    os.makedirs(out, exist_ok=True)
    face = tiny_face()
    seeds = {
        "tiny.ttf": b"\0" + face,
        "tiny_upem_8.ttf": b"\0" + tiny_face(8),
        "collection_member_1.ttc": b"\1" + collection(face),
        "collection_past_end.ttc": b"\2" + collection(face),
        "cut_directory.ttf": b"\0" + face[:40],
        "cut_glyf.ttf": b"\0" + face[:len(face) - 30],
        "bitmap.bdf": b"\0" + BDF,
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
