#!/usr/bin/env python3
"""Patches a copy of a PE program for the runner's tests: one instruction word at the entry, or
one import's name in its import table (a name of the same length or shorter).

  pe_patch.py FILE entry WORD        (WORD in hex)
  pe_patch.py FILE import OLD NEW
"""
import struct
import sys


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(count):
        at = table + 40 * i
        _, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
        yield rva, raw_size, raw
    return


def offset_of(data, rva):
    for start, size, raw in sections(data):
        if start <= rva < start + size:
            return raw + rva - start
    sys.exit(f"no section holds RVA {rva:#x}")


def main():
    path, what = sys.argv[1], sys.argv[2]
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if what == "entry":
        entry = struct.unpack_from("<I", data, pe + 24 + 16)[0]
        struct.pack_into("<I", data, offset_of(data, entry), int(sys.argv[3], 16))
    elif what == "import":
        old, new = sys.argv[3].encode(), sys.argv[4].encode()
        assert len(new) <= len(old)
        imports = struct.unpack_from("<I", data, pe + 24 + 104)[0]  # data directory 1 (PE32)
        done = 0
        at = offset_of(data, imports)
        while True:
            lookup, _, _, _, first = struct.unpack_from("<IIIII", data, at)
            if lookup == 0 and first == 0:
                break
            slot = offset_of(data, lookup or first)
            while True:
                entry = struct.unpack_from("<I", data, slot)[0]
                if entry == 0:
                    break
                if not entry & 0x80000000:
                    name = offset_of(data, entry) + 2
                    if data[name:name + len(old) + 1] == old + b"\0":
                        data[name:name + len(old) + 1] = new + b"\0" * (len(old) - len(new) + 1)
                        done += 1
                slot += 4
            at += 20
        if done == 0:
            sys.exit(f"no import named {sys.argv[3]}")
    else:
        sys.exit(__doc__)
    open(path, "wb").write(data)


main()
