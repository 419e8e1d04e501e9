#!/usr/bin/env python3
"""Puts the system's spelling of window class names back into the dialog templates of a .res file.

windres treats a control class given as text like a resource name and upper-cases it, so
"msctls_trackbar32" would reach the template as "MSCTLS_TRACKBAR32". Class lookup ignores case,
but the template should carry the name as the common controls register it. Every control whose
class matches a NAME, ignoring case, gets that NAME (same length, rewritten in place); a NAME that
no control uses is an error.

usage: restore_class_names.py FILE.res NAME...
"""
import struct
import sys

RT_DIALOG = 5


def resources(data):
    """Yields (type, data offset, data size) for each resource of a .res file."""
    offset = 0
    while offset + 8 <= len(data):
        size, header_size = struct.unpack_from("<II", data, offset)
        kind = None
        if struct.unpack_from("<H", data, offset + 8)[0] == 0xFFFF:
            kind = struct.unpack_from("<H", data, offset + 10)[0]
        yield kind, offset + header_size, size
        offset = (offset + header_size + size + 3) & ~3


def skip_text_or_ordinal(data, at):
    """Offset after a template field: 0, 0xFFFF and an ordinal, or NUL-terminated UTF-16 text."""
    first = struct.unpack_from("<H", data, at)[0]
    if first == 0:
        return at + 2
    if first == 0xFFFF:
        return at + 4
    while struct.unpack_from("<H", data, at)[0] != 0:
        at += 2
    return at + 2


def controls(data, start):
    """Yields the offset and end of each control's class field in a classic dialog template."""
    style, _extended, count = struct.unpack_from("<IIH", data, start)
    if struct.unpack_from("<HH", data, start)[1] == 0xFFFF:
        sys.exit("extended dialog templates are not handled")
    at = start + 18
    at = skip_text_or_ordinal(data, at)  # menu
    at = skip_text_or_ordinal(data, at)  # class
    at = skip_text_or_ordinal(data, at)  # caption
    if style & 0x40:  # DS_SETFONT: point size and face name
        at = skip_text_or_ordinal(data, at + 2)
    for _ in range(count):
        at = start + ((at - start + 3) & ~3)  # each item starts on a DWORD boundary
        at += 18  # style, extended style, x, y, cx, cy, id
        class_end = skip_text_or_ordinal(data, at)
        yield at, class_end
        at = skip_text_or_ordinal(data, class_end)  # text
        extra = struct.unpack_from("<H", data, at)[0]
        at += 2 + extra


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    path, names = sys.argv[1], sys.argv[2:]
    data = bytearray(open(path, "rb").read())
    uses = {name: 0 for name in names}
    for kind, start, _size in resources(data):
        if kind != RT_DIALOG:
            continue
        for at, end in controls(data, start):
            if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
                continue
            spelled = data[at:end - 2].decode("utf-16-le")
            for name in names:
                if spelled.lower() == name.lower():
                    data[at:end - 2] = name.encode("utf-16-le")
                    uses[name] += 1
    unused = [name for name, count in uses.items() if count == 0]
    if unused:
        sys.exit(f"{path}: no control of a dialog template has the class {', '.join(unused)}")
    open(path, "wb").write(data)


if __name__ == "__main__":
    main()
