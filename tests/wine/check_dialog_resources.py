#!/usr/bin/python3
"""Checks the Windows module's resources as the system reads them from the DLL.

Dialog template 101 must be the classic template the host's dialog is built from, field by field;
bitmap 102 the 128 x 19, 8-bit banner of 3496 bytes that make_banner.py draws (the same bytes on
every run); and the module must carry a version record of the project's version and copyright.

usage: check_dialog_resources.py MODULE.flt SOURCE_DIR
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

import pefile

RT_BITMAP, RT_DIALOG = 2, 5
BUTTON, STATIC = ("atom", 0x80), ("atom", 0x82)  # the predefined classes
TRACKBAR = "msctls_trackbar32"

DIALOG = {
    "style": 0x90C000C0, "extended style": 0, "x": 0, "y": 0, "cx": 167, "cy": 111,
    "menu": None, "class": None, "caption": "Speex speech codec - settings",
    "point size": 8, "face": "MS Sans Serif",
}
# In template order: id, class, text, x, y, cx, cy, style.
CONTROLS = [
    (1003, STATIC, "Quality:", 5, 10, 35, 10, 0x50020000),
    (1002, STATIC, "10", 145, 10, 15, 10, 0x50021001),
    (1, BUTTON, "OK", 130, 90, 32, 14, 0x50010001),
    (2, BUTTON, "Cancel", 130, 70, 32, 14, 0x50010000),
    (1001, TRACKBAR, "Quality", 40, 5, 105, 10, 0x50010008),
    (1004, STATIC, "min", 42, 15, 20, 8, 0x50020000),
    (1005, STATIC, "med", 80, 15, 20, 8, 0x40020001),
    (1006, STATIC, "max", 120, 15, 22, 10, 0x50020002),
    (1007, STATIC, ("atom", 102), 5, 90, 87, 13, 0x5080000E),  # the bitmap, by resource number
    (1010, STATIC, "Complexity:", 5, 30, 35, 10, 0x50020000),
    (1008, TRACKBAR, "Quality", 40, 25, 105, 10, 0x50010008),
    (1009, STATIC, "10", 145, 30, 15, 10, 0x50021001),
    (1011, STATIC, "min", 42, 35, 20, 8, 0x50020000),
    (1012, STATIC, "med", 80, 35, 20, 8, 0x40020001),
    (1013, STATIC, "max", 120, 35, 22, 10, 0x50020002),
    (1014, BUTTON, "Variable bitrate (VBR)", 5, 50, 82, 10, 0x50010003),
    (1015, BUTTON, "Voice activity detection (VAD)", 5, 60, 108, 10, 0x50010003),
    (1016, BUTTON, "Discontinuous transmission (DTX)", 5, 70, 120, 10, 0x50010003),
]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


class Template:
    """Reads a classic dialog template (DLGTEMPLATE and its DLGITEMTEMPLATEs)."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, form):
        values = struct.unpack_from("<" + form, self.data, self.at)
        self.at += struct.calcsize("<" + form)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.at
        while self.data[end:end + 2] != b"\0\0":
            end += 2
        value = self.data[self.at:end].decode("utf-16-le")
        self.at = end + 2
        return value

    def text_or_atom(self):
        """None for an empty field, ("atom", n) for 0xFFFF n, else the text."""
        first = struct.unpack_from("<H", self.data, self.at)[0]
        if first == 0:
            self.at += 2
            return None
        if first == 0xFFFF:
            self.at += 2
            return ("atom", self.take("H"))
        return self.text()

    def align(self):
        self.at = (self.at + 3) & ~3


def resource(pe, kind, number):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == kind:
            for named in entry.directory.entries:
                if named.id == number:
                    data = named.directory.entries[0].data.struct
                    return pe.get_data(data.OffsetToData, data.Size)
    return None


def check_dialog(pe):
    data = resource(pe, RT_DIALOG, 101)
    if data is None:
        failures.append("no dialog template 101")
        return
    if struct.unpack_from("<HH", data) == (1, 0xFFFF):  # DLGTEMPLATEEX's version and signature
        failures.append("template 101 is an extended template")
        return
    t = Template(data)
    style, extended, count, x, y, cx, cy = t.take("IIHhhhh")
    got = {"style": style, "extended style": extended, "x": x, "y": y, "cx": cx, "cy": cy,
           "menu": t.text_or_atom(), "class": t.text_or_atom(), "caption": t.text()}
    got["point size"] = t.take("H") if style & 0x40 else None  # DS_SETFONT
    got["face"] = t.text() if style & 0x40 else None
    for field, want in DIALOG.items():
        check(got[field] == want, f"dialog {field}: {got[field]!r}, not {want!r}")
    check(count == len(CONTROLS), f"{count} controls, not {len(CONTROLS)}")

    for number, want in enumerate(CONTROLS[:count], 1):
        t.align()
        style, extended, x, y, cx, cy, control_id = t.take("IIhhhhH")
        got = (control_id, t.text_or_atom(), t.text_or_atom(), x, y, cx, cy, style)
        extra = t.take("H")
        t.at += extra
        fields = ("id", "class", "text", "x", "y", "cx", "cy", "style")
        for field, g, w in zip(fields, got, want):
            shown = (lambda v: f"0x{v:08X}") if field == "style" else repr
            check(g == w, f"control {number} ({want[0]}): {field} {shown(g)}, not {shown(w)}")
        check(extended == 0, f"control {number} ({want[0]}): extended style 0x{extended:X}")
        check(extra == 0, f"control {number} ({want[0]}): {extra} bytes of creation data")
    check(t.at <= len(data), "template 101 ends early")


def check_bitmap(pe, source_dir):
    data = resource(pe, RT_BITMAP, 102)
    if data is None:
        failures.append("no bitmap 102")
        return
    check(len(data) == 3496, f"bitmap 102 has {len(data)} bytes, not 3496")
    (size, width, height, planes, bits, compression, image_size, _xppm, _yppm, used,
     _important) = struct.unpack_from("<IiiHHIIiiII", data)
    colours = used or (1 << bits if bits <= 8 else 0)
    check((size, width, abs(height), planes, bits, compression) == (40, 128, 19, 1, 8, 0),
          f"bitmap 102 header: size {size}, {width} x {height}, {planes} planes, {bits} bits, "
          f"compression {compression}")
    check(colours == 256, f"bitmap 102 has {colours} colours, not 256")
    check(image_size in (0, 128 * 19), f"bitmap 102 image size {image_size}")
    check(size + 4 * colours + 128 * 19 == len(data),
          "bitmap 102: header, colour table and rows do not add up")

    # Drawn at build time from the tree: two runs give the same bytes, and they are the module's.
    drawings = []
    script = os.path.join(source_dir, "resources", "make_banner.py")
    with tempfile.TemporaryDirectory() as folder:
        for run in range(2):
            path = os.path.join(folder, f"banner{run}.bmp")
            subprocess.run([sys.executable, script, path], check=True)
            drawings.append(open(path, "rb").read())
    check(drawings[0] == drawings[1], "make_banner.py draws different bytes on each run")
    check(drawings[0][14:] == data, "bitmap 102 is not what make_banner.py draws")


def check_version(pe, source_dir):
    cmake = open(os.path.join(source_dir, "CMakeLists.txt"), encoding="utf-8").read()
    version = re.search(r"project\(\s*speexflt\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", cmake)
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        failures.append("no version record")
        return
    fixed = fixed[0]
    numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16)
    check(version and numbers == tuple(map(int, version.groups())),
          f"file version {numbers}, the project's is {version and version.groups()}")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (fixed.FileVersionMS, fixed.FileVersionLS),
          "product version and file version differ")
    check(fixed.FileType == 2, f"file type {fixed.FileType}, not a DLL (2)")
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for name in ("ProductName", "ProductVersion", "FileDescription", "FileVersion"):
        check(strings.get(name), f"version record has no {name}")
    for name in ("FileVersion", "ProductVersion"):
        check(strings.get(name) == ".".join(map(str, numbers)),
              f"{name} text {strings.get(name)!r} differs from the numbers {numbers}")
    licence = open(os.path.join(source_dir, "LICENSE"), encoding="utf-8").readline().strip()
    check(strings.get("LegalCopyright") == licence,
          f"LegalCopyright {strings.get('LegalCopyright')!r}, the licence says {licence!r}")
    for name in ("ProductName", "OriginalFilename"):
        check(strings.get(name) == "speex.flt", f"{name} {strings.get(name)!r}")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    module, source_dir = sys.argv[1], sys.argv[2]
    pe = pefile.PE(module)
    check_dialog(pe)
    check_bitmap(pe, source_dir)
    check_version(pe, source_dir)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"dialog 101 with {len(CONTROLS)} controls, bitmap 102 and the version record match")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
