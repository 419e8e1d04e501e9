#!/usr/bin/python3
"""Checks the release zip's contents as they stand, before anything runs them.

The zip holds exactly the seven files, with no folders; SHA256SUMS lists the other six with their
true checksums; the texts, SHA256SUMS too, have Windows line ends (ours plain ASCII, the notices
UTF-8), README.txt names the version and carries the current bitrate table, and the licence texts
are the project's, the libraries' and the runtime's own; the module has no debug sections and no
symbol table left, and names no folder of the builder's (the tree it was built from, or any
absolute path of a source file), so that a checkout in any folder gives the same zip.

usage: check_package.py ZIP VERSION SOURCE_DIR
"""
import glob
import hashlib
import os
import re
import sys
import zipfile

import pefile

EXPECTED = ["speex.flt", "README.txt", "LICENSE.txt", "libspeex-COPYING.txt", "libogg-COPYING.txt",
            "mingw-w64-runtime-COPYING.txt", "SHA256SUMS"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def crlf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def check_text(name, data):
    if name in ("README.txt", "LICENSE.txt", "SHA256SUMS"):
        check(all(byte < 0x80 for byte in data), f"{name} is not plain ASCII")
    else:  # the libraries' notices keep their authors' names as written, in UTF-8
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            check(False, f"{name} is not UTF-8")
    check(data.count(b"\n") == data.count(b"\r\n") and data.count(b"\r") == data.count(b"\r\n"),
          f"{name} does not have Windows line ends throughout")
    check(data.endswith(b"\r\n"), f"{name} does not end with a line end")


def check_checksums(files):
    listed = {}
    for line in files["SHA256SUMS"].decode("ascii", "replace").splitlines():
        digest, _, name = line.partition("  ")
        listed[name] = digest
    check(sorted(listed) == sorted(EXPECTED[:-1]), f"SHA256SUMS lists {sorted(listed)}")
    for name, digest in listed.items():
        if name in files:
            check(hashlib.sha256(files[name]).hexdigest() == digest, f"SHA256SUMS is wrong for {name}")


def section_names(pe):
    """Section names with the long ones ("/N", an offset into the string table) resolved."""
    header = pe.FILE_HEADER
    strings = header.PointerToSymbolTable + 18 * header.NumberOfSymbols
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and name[1:].isdigit() and header.PointerToSymbolTable:
            start = strings + int(name[1:])
            name = pe.__data__[start:pe.__data__.find(b"\0", start)].decode("ascii", "replace")
        names.append(name)
    return names


def check_module(data):
    pe = pefile.PE(data=data)
    names = section_names(pe)
    debug = [name for name in names if name.startswith(".debug") or name.startswith(".zdebug")]
    check(not debug, f"speex.flt keeps debug sections {debug}")
    check(pe.FILE_HEADER.NumberOfSymbols == 0,
          f"speex.flt keeps a symbol table of {pe.FILE_HEADER.NumberOfSymbols} symbols")
    check(not getattr(pe, "DIRECTORY_ENTRY_DEBUG", None), "speex.flt has a debug directory")
    return names


# An absolute path of a source file, as __FILE__ gives it where the compiler maps no folder away.
SOURCE_PATH = re.compile(rb"(?<![\w./+-])/(?:[\w.+-]+/)+[\w.+-]+\.(?:c|cc|cpp|h|hpp)\b")


def check_no_build_paths(data, source_dir):
    folders = {os.path.abspath(source_dir), os.path.realpath(source_dir)}
    for folder in sorted(folders):
        for encoding in ("utf-8", "utf-16-le"):
            check(folder.encode(encoding) not in data, f"speex.flt names the folder it was built in, {folder}")
    found = sorted({match.decode("ascii", "replace") for match in SOURCE_PATH.findall(data)})
    check(not found, f"speex.flt names sources by absolute paths: {' '.join(found[:3])}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    zip_path, version, source_dir = sys.argv[1:]
    check(os.path.basename(zip_path) == f"speex-flt-{version}-win32.zip",
          f"the zip is named {os.path.basename(zip_path)} for version {version}")
    with zipfile.ZipFile(zip_path) as archive:
        check(archive.testzip() is None, "the zip has a damaged entry")
        entries = archive.namelist()
        check(sorted(entries) == sorted(EXPECTED), f"the zip holds {entries}, not {EXPECTED}")
        files = {name: archive.read(name) for name in entries if name in EXPECTED}
    if sorted(files) != sorted(EXPECTED):
        return report()

    for name in EXPECTED[1:]:  # SHA256SUMS too: sha256sum -c reads it with Windows line ends
        check_text(name, files[name])
    check_checksums(files)

    readme = files["README.txt"]
    check(f"Version {version}".encode() in readme.split(b"\r\n")[:5],
          "README.txt does not name the version at its top")
    table = crlf(open(os.path.join(source_dir, "release", "bitrates.txt"), "rb").read())
    check(table in readme, "README.txt lacks the current bitrate table (release/bitrates.txt)")
    check(b"@" not in readme, "README.txt keeps a placeholder")

    check(files["LICENSE.txt"] == crlf(open(os.path.join(source_dir, "LICENSE"), "rb").read()),
          "LICENSE.txt is not the project's LICENSE")
    for library, source in (("libspeex", "speex"), ("libogg", "libogg")):
        found = glob.glob(os.path.join(source_dir, "build", "sources", f"{source}-[0-9]*", "COPYING"))
        check(len(found) == 1, f"want one licence of {library} in the sources, found {found}")
        if len(found) == 1:
            check(files[f"{library}-COPYING.txt"] == crlf(open(found[0], "rb").read()),
                  f"{library}-COPYING.txt is not the licence of the {library} sources")

    runtime = "/usr/share/doc/mingw-w64-i686-dev/copyright"
    check(files["mingw-w64-runtime-COPYING.txt"] == crlf(open(runtime, "rb").read()),
          "mingw-w64-runtime-COPYING.txt is not the notice of the runtime linked into the module")

    names = check_module(files["speex.flt"])
    check_no_build_paths(files["speex.flt"], source_dir)
    if not failures:
        print(f"zip: {len(entries)} files, checksums hold, texts in order; "
              f"speex.flt {len(files['speex.flt'])} bytes, sections {' '.join(names)}")
    return report()


def report():
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
