#!/usr/bin/python3
"""Are two Ogg files byte-identical but for their serial numbers?

Each save gets a serial number of its own, so the first file is re-stamped with the second
file's serial, every page's CRC recomputed, and the result compared with the second file byte
for byte.

usage: same_stream.py FIRST.spx SECOND.spx
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from ogg_pages import crc as ogg_crc, pages  # noqa: E402


def restamp(data, serial):
    out = bytearray(data)
    for offset, length in pages(data):
        struct.pack_into("<I", out, offset + 14, serial)
        struct.pack_into("<I", out, offset + 22, 0)
        struct.pack_into("<I", out, offset + 22, ogg_crc(out[offset:offset + length]))
    return bytes(out)


def main():
    first, second = (open(path, "rb").read() for path in sys.argv[1:3])
    if not first or not second:
        print(f"an empty file: {len(first)} and {len(second)} bytes")
        return 0 if first == second else 1
    serial = struct.unpack_from("<I", second, 14)[0]
    # The first file's own CRCs must hold before it is re-stamped.
    for offset, length in pages(first):
        page = bytearray(first[offset:offset + length])
        stored = struct.unpack_from("<I", page, 22)[0]
        struct.pack_into("<I", page, 22, 0)
        if ogg_crc(page) != stored:
            print(f"{sys.argv[1]}: bad CRC in the page at byte {offset}")
            return 1
    if restamp(first, serial) != second:
        print(f"{sys.argv[1]} and {sys.argv[2]} differ beyond their serial numbers "
              f"({len(first)} and {len(second)} bytes)")
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ValueError as problem:
        print(f"not an Ogg file: {problem}")
        sys.exit(1)
