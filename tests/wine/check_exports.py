#!/usr/bin/python3
"""Checks the Windows module's export directory against speex.def and the host's export table.

The host finds entry points by name, and the module finds its own dialog procedure by ordinal, so
names, ordinals and empty slots all matter. Also checks that the module imports only Windows
system libraries, so that it can be dropped into the editor's plug-in folder alone, and leaves
the C runtime's random generator, which it shares with the host, alone.

usage: check_exports.py MODULE.flt speex.def [--complete]
  --complete: every entry point of the host's table must be there (otherwise only those in the .def)
"""
import re
import struct
import sys

import pefile

# The host's export table: ordinal -> name. Ordinals 11, 12, 13, 18 and 19 stay empty.
HOST_TABLE = {
    2: "QueryZuzoFilter", 3: "OpenFilterOutput", 4: "CloseFilterOutput", 5: "WriteFilterOutput",
    6: "OpenFilterInput", 7: "CloseFilterInput", 8: "ReadFilterInput",
    9: "FilterUnderstandsFormat", 10: "GetSuggestedSampleType", 14: "FilterGetOptions",
    15: "FilterOptions", 16: "FilterGetFileSize", 17: "FilterOptionsString", 20: "DIALOGMsgProc",
}
IMAGE_SCN_MEM_EXECUTE = 0x20000000
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "advapi32.dll"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def read_def(path):
    library, exports = None, {}
    for line in open(path, encoding="ascii"):
        line = line.split(";")[0].strip()
        if m := re.fullmatch(r'LIBRARY\s+"?([^"\s]+)"?', line):
            library = m.group(1)
        elif m := re.fullmatch(r"(\w+)\s*=\s*(\w+)@(\d+)\s+@(\d+)", line):
            name, internal, _stack, ordinal = m.groups()
            check(name == internal, f".def: {name} is exported as another symbol {internal}")
            exports[int(ordinal)] = name
        elif line and line != "EXPORTS":
            failures.append(f".def: unexpected line {line!r}")
    return library, exports


def main():
    module, def_path = sys.argv[1], sys.argv[2]
    complete = "--complete" in sys.argv[3:]
    library, def_exports = read_def(def_path)
    check(library == "speex.flt", f".def names the library {library!r}")
    for ordinal, name in def_exports.items():
        check(HOST_TABLE.get(ordinal) == name,
              f".def exports {name} at ordinal {ordinal}; the host expects {HOST_TABLE.get(ordinal)}")
    if complete:
        check(def_exports == HOST_TABLE, f".def lacks {sorted(set(HOST_TABLE.values()) - set(def_exports.values()))}")

    pe = pefile.PE(module)
    directory = pe.DIRECTORY_ENTRY_EXPORT.struct
    check(pe.get_string_at_rva(directory.Name) == b"speex.flt",
          f"export directory names the module {pe.get_string_at_rva(directory.Name)!r}")
    check(directory.Base == 2, f"ordinal base is {directory.Base}, not 2")
    slots = struct.unpack_from(f"<{directory.NumberOfFunctions}I",
                               pe.get_data(directory.AddressOfFunctions, 4 * directory.NumberOfFunctions))
    highest = max(def_exports)
    check(directory.NumberOfFunctions == highest - 1,
          f"{directory.NumberOfFunctions} slots; ordinals 2 to {highest} need {highest - 1}")
    named = {s.ordinal: s.name.decode() for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.name}
    check(named == def_exports, f"DLL exports {sorted(named.items())}, .def says {sorted(def_exports.items())}")
    check(directory.NumberOfNames == len(def_exports), f"{directory.NumberOfNames} names exported")
    # An entry point's address must lie in the module's code: a link that loses the function
    # (link-time optimisation can) leaves a slot pointing anywhere.
    code = [(section.VirtualAddress, section.VirtualAddress + section.Misc_VirtualSize)
            for section in pe.sections if section.Characteristics & IMAGE_SCN_MEM_EXECUTE]
    for index, address in enumerate(slots):
        ordinal = directory.Base + index
        if ordinal in def_exports:
            check(any(start <= address < end for start, end in code),
                  f"ordinal {ordinal} ({def_exports[ordinal]}) points at {address:#x}, outside the code")
        else:
            check(address == 0, f"ordinal {ordinal} should be an empty slot")
    for name in named.values():
        check("@" not in name and not name.startswith("_"), f"decorated export name {name}")

    imports = {entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    check(imports <= SYSTEM_DLLS, f"imports beyond the system libraries: {sorted(imports - SYSTEM_DLLS)}")
    # The C runtime's random generator is the host's, which shares the runtime: no save may
    # seed it or draw from it.
    functions = {item.name.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])
                 for item in entry.imports if item.name}
    check(not functions & {"srand", "rand"}, f"imports the host's random generator: {sorted(functions & {'srand', 'rand'})}")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(named)} exports at ordinals {sorted(named)}; imports {sorted(imports)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
