#!/usr/bin/env python3
"""Patches a copy of a PE program for the runner's tests: one instruction word at the entry,
one import's name in its import table (a name of the same length or shorter), or the payload it
carries made another release's.

  pe_patch.py FILE entry WORD        (WORD in hex)
  pe_patch.py FILE import OLD NEW
  pe_patch.py FILE payload VERSION   (VERSION as long as the one it carries)

The payload patch makes the image about a fifth shorter (its length keeps its number of digits)
and changes one of its bytes, sets the description's "Version", and puts the new lengths and
CRC-32s in both copies of the checksum record (the program's table and its CHECKSUMS resource),
so the program passes its own check.
"""
import re
import struct
import sys
import zlib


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


def resources(data):
    """(type name or id, id, offset of its data entry) for every resource."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    base = offset_of(data, struct.unpack_from("<I", data, pe + 24 + 112)[0])  # data directory 2

    def entries(at):
        named, ids = struct.unpack_from("<HH", data, at + 12)
        for i in range(named + ids):
            key, target = struct.unpack_from("<II", data, at + 16 + 8 * i)
            if key & 0x80000000:
                name = base + (key & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, name)[0]
                key = data[name + 2:name + 2 + 2 * length].decode("utf-16-le").upper()
            yield key, target

    for kind, types in entries(base):
        for ident, languages in entries(base + (types & 0x7FFFFFFF)):
            for _, leaf in entries(base + (languages & 0x7FFFFFFF)):
                yield kind, ident, base + leaf


def patch_payload(data, version):
    found = {(kind, ident): at for kind, ident, at in resources(data)}
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    resources_rva = struct.unpack_from("<I", data, pe + 24 + 112)[0]
    resources_start, resources_end = next(
        (raw, raw + size) for rva, size, raw in sections(data) if rva <= resources_rva < rva + size)
    rows = {}  # id: (old length, old crc, new bytes)
    for ident in (101, 105):
        at = found[("FIRMWARE", ident)]
        rva, size = struct.unpack_from("<II", data, at)
        start = offset_of(data, rva)
        rows[ident] = (size, zlib.crc32(data[start:start + size]), start)
    size, crc, start = rows[101]
    shorter = max(10 ** (len(str(size)) - 1), size * 4 // 5)
    data[start + shorter // 2] ^= 0x5A
    rows[101] = (size, crc, bytes(data[start:start + shorter]))
    size, crc, start = rows[105]
    text = bytes(data[start:start + size])
    new = re.sub(rb'("Version"=")[^"]*', lambda m: m.group(1) + version.encode(), text, count=1)
    if len(new) != len(text):
        sys.exit(f"the description's version is not as long as {version}")
    data[start:start + size] = new
    rows[105] = (size, crc, new)
    record_at = found[("CHECKSUMS", 1)]
    rva, size = struct.unpack_from("<II", data, record_at)
    record_start = offset_of(data, rva)
    record = bytes(data[record_start:record_start + size])
    for ident, (old_size, old_crc, new) in rows.items():
        new_crc = zlib.crc32(new)
        # The program builds its table from words of its code: each old one is there once.
        words = [(old_crc, new_crc)] + ([(old_size, len(new))] if len(new) != old_size else [])
        for old, value in words:
            old_word = struct.pack("<I", old)
            places, at = [], data.find(old_word)
            while at >= 0:
                if not resources_start <= at < resources_end:  # the payload may hold any word
                    places.append(at)
                at = data.find(old_word, at + 1)
            if len(places) != 1:
                sys.exit(f"the program's code has no one word {old:#x} for FIRMWARE {ident}")
            struct.pack_into("<I", data, places[0], value)
        line = rb"(\{FW_TEXT\(\"FIRMWARE\"\), %d, )%du, 0x%08Xu" % (ident, old_size, old_crc)
        record, count = re.subn(line, lambda m: m.group(1) + b"%du, 0x%08Xu" % (len(new), new_crc),
                                record)
        if count != 1:
            sys.exit(f"the CHECKSUMS resource has no one line for FIRMWARE {ident}")
    data[record_start:record_start + size] = record
    struct.pack_into("<I", data, found[("FIRMWARE", 101)] + 4, len(rows[101][2]))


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
    elif what == "payload":
        patch_payload(data, sys.argv[3])
    else:
        sys.exit(__doc__)
    open(path, "wb").write(data)


main()
