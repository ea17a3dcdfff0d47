#!/usr/bin/python3
"""version_resource_check.py LIBRARY: checks the version record and the resources of
Wendlock.dll with python3-pefile, a reader of Windows libraries that is not ours. Prints
each difference; exits 1 when there is one."""
import sys

import pefile

EXPECTED_STRINGS = {
    "FileDescription": "Visual Basic Cross Reference AddIn",
    "ProductName": "Zarno's Cross Reference",
    "InternalName": "Wendlock",
    "OriginalFilename": "Wendlock.dll",
    "FileVersion": "1.01.0006",
    "OLESelfRegister": "",
}
PRESENT_NOT_EMPTY = ("LegalCopyright", "CompanyName", "Comments")
EXPORTS = ["DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"]


def main():
    pe = pefile.PE(sys.argv[1])
    faults = []

    def expect(condition, text):
        if not condition:
            faults.append(text)

    expect(pe.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], "not 32-bit x86")
    expect(pe.is_dll(), "not a dynamic-link library")

    fixed = pe.VS_FIXEDFILEINFO[0]
    version = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    product = (fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
               fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF)
    expect(version == (1, 1, 0, 6), f"file version {version}, not 1.1.0.6")
    expect(product == (1, 1, 0, 6), f"product version {product}, not 1.1.0.6")
    expect(fixed.FileType == 2, f"file type {fixed.FileType}, not a DLL (2)")

    tables = [t for info in pe.FileInfo[0] if info.Key == b"StringFileInfo" for t in info.StringTable]
    expect([t.LangID for t in tables] == [b"040704B0"], f"string tables {[t.LangID for t in tables]}")
    strings = {k.decode(): v.decode() for t in tables for k, v in t.entries.items()}
    for name, value in EXPECTED_STRINGS.items():
        expect(strings.get(name) == value, f"{name} is {strings.get(name)!r}, not {value!r}")
    for name in PRESENT_NOT_EMPTY:
        expect(bool(strings.get(name)), f"{name} is missing or empty")

    translations = [v for info in pe.FileInfo[0] if info.Key == b"VarFileInfo"
                    for var in info.Var for v in var.entry.values()]
    expect(translations == ["0x0407 0x04b0"], f"translations {translations}, not German/1200")

    export_table = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    exports = sorted(e.name.decode() for e in export_table.symbols if e.name) if export_table else []
    expect(exports == EXPORTS, f"exports {exports}")

    kinds = [str(k.name) for k in pe.DIRECTORY_ENTRY_RESOURCE.entries if k.name]
    expect("TYPELIB" in kinds, f"no TYPELIB resource among {kinds}")
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if str(kind.name) == "TYPELIB":
            data = kind.directory.entries[0].directory.entries[0].data.struct
            expect(pe.get_data(data.OffsetToData, 4) == b"MSFT", "the type library is not in MSFT form")

    for fault in faults:
        print(f"{sys.argv[1]}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
