#!/usr/bin/python3
"""extract_typelib.py LIBRARY OUTPUT: writes the type library that the Windows library
LIBRARY carries as its resource TYPELIB 1 to OUTPUT (for widl's importlib)."""
import sys

import pefile


def main():
    library, output = sys.argv[1], sys.argv[2]
    pe = pefile.PE(library)
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if str(kind.name) != "TYPELIB":
            continue
        for entry in kind.directory.entries:
            for language in entry.directory.entries:
                data = language.data.struct
                with open(output, "wb") as out:
                    out.write(pe.get_data(data.OffsetToData, data.Size))
                return 0
    sys.stderr.write(f"{library}: no TYPELIB resource\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())
