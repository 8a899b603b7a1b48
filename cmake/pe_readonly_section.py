#!/usr/bin/env python3
# Makes one section of a PE image read-only after the link: clears IMAGE_SCN_MEM_WRITE in its
# section header and sets the image's checksum again; every offset is checked against the file.
#
#   pe_readonly_section.py SECTION INPUT OUTPUT
#
# The GNU linker marks .rsrc writable, and Windows CE keeps the writable pages of a module
# resident: the device program's 25 MB payload would stay in RAM. strip sets the flag again, so
# this runs on the stripped image. OUTPUT appears whole or not at all; status 1 and one line
# saying what is wrong when INPUT is no PE image or has not exactly one such section.
import array
import os
import struct
import sys
import tempfile

MEM_WRITE = 0x80000000
MAX_IMAGE = 1 << 30  # far beyond what the device loads
SECTION_HEADER = 40


class Refused(Exception):
    pass


def field(image, offset, fmt):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(image):
        raise Refused("the headers reach past the end of the file")
    return struct.unpack_from(fmt, image, offset)[0]


def checksum(image):
    # The optional header's checksum (its own field zero): the 16-bit words with their carries
    # folded in, plus the file's length.
    words = array.array("H", bytes(image) + (b"\0" if len(image) % 2 else b""))
    if sys.byteorder == "big":
        words.byteswap()
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def make_read_only(image, name):
    if field(image, 0, "<H") != 0x5A4D:
        raise Refused("no MZ header: not a PE image")
    pe = field(image, 0x3C, "<I")
    if field(image, pe, "<I") != 0x00004550:
        raise Refused("no PE signature: not a PE image")
    coff = pe + 4
    sections = field(image, coff + 2, "<H")
    optional_size = field(image, coff + 16, "<H")
    optional = coff + 20
    if field(image, optional, "<H") not in (0x10B, 0x20B):
        raise Refused("the optional header is neither PE32 nor PE32+")
    checksum_offset = optional + 64
    if optional_size < 68:
        raise Refused("the optional header is too short to hold a checksum")
    table = optional + optional_size
    field(image, table + sections * SECTION_HEADER - 1, "<B")  # the whole table is in the file
    wanted = name.encode("ascii").ljust(8, b"\0")
    found = [table + i * SECTION_HEADER for i in range(sections)
             if image[table + i * SECTION_HEADER:table + i * SECTION_HEADER + 8] == wanted]
    if len(found) != 1:
        raise Refused("%d sections named %s, not one" % (len(found), name))
    flags_offset = found[0] + 36
    flags = field(image, flags_offset, "<I")
    struct.pack_into("<I", image, flags_offset, flags & ~MEM_WRITE)
    struct.pack_into("<I", image, checksum_offset, 0)
    struct.pack_into("<I", image, checksum_offset, checksum(image))


def main(argv):
    if len(argv) != 4 or not 0 < len(argv[1]) <= 8 or not argv[1].isascii():
        sys.stderr.write("usage: pe_readonly_section.py SECTION INPUT OUTPUT "
                         "(SECTION a name of at most 8 ASCII characters)\n")
        return 2
    name, source, target = argv[1:]
    try:
        with open(source, "rb") as f:
            image = bytearray(f.read(MAX_IMAGE + 1))
        if len(image) > MAX_IMAGE:
            raise Refused("larger than %d bytes" % MAX_IMAGE)
        make_read_only(image, name)
        # A name of its own beside the output, renamed over it once whole on the disk.
        folder = os.path.dirname(os.path.abspath(target))
        fd, temp = tempfile.mkstemp(prefix=os.path.basename(target) + ".", dir=folder)
        try:
            with os.fdopen(fd, "wb") as f:
                f.write(image)
                f.flush()
                os.fsync(f.fileno())
            os.chmod(temp, os.stat(source).st_mode & 0o777)
            os.replace(temp, target)
        except BaseException:
            os.unlink(temp)
            raise
    except Refused as why:
        sys.stderr.write("pe_readonly_section.py: %s: %s\n" % (source, why))
        return 1
    except OSError as why:
        sys.stderr.write("pe_readonly_section.py: %s\n" % why)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
