"""Reads the version record of a Windows module: the fixed numbers and the string table.

Only what the package needs: the file version the installer's file table carries, and the
"FileVersion" text the diagnostics tool compares against a dependency list's bounds.
"""
import struct

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


class NotAModule(Exception):
    pass


def _u16(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def _u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def _resource_directory(data):
    """File offset of the resource directory, and the value that turns addresses into offsets."""
    if len(data) < 64 or data[:2] != b"MZ":
        raise NotAModule("no MZ header")
    pe = _u32(data, 60)
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotAModule("no PE header")
    sections = _u16(data, pe + 6)
    optional_size = _u16(data, pe + 20)
    optional = pe + 24
    directories = optional + (96 if _u16(data, optional) == 0x10B else 112)
    resource_rva = _u32(data, directories + 2 * 8)
    table = optional + optional_size
    for i in range(sections):
        virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", data, table + 40 * i + 8)
        if virtual_address <= resource_rva < virtual_address + max(virtual_size, raw_size):
            delta = raw_offset - virtual_address
            return resource_rva + delta, delta
    return None, None


def _entry(data, directory, wanted=None):
    """The target of the entry named wanted (or of the first entry) of a resource directory."""
    named, ids = struct.unpack_from("<HH", data, directory + 12)
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, directory + 16 + 8 * i)
        if wanted is None or name == wanted:
            return target
    return None


def _find_version_block(data):
    root, delta = _resource_directory(data)
    if root is None:
        return None
    target = _entry(data, root, RT_VERSION)
    for _ in range(2):  # type level, then name level: both lead to directories
        if target is None or not target & 0x80000000:
            return None
        target = _entry(data, root + (target & 0x7FFFFFFF))
    if target is None or target & 0x80000000:  # language level: a data entry
        return None
    rva, size = struct.unpack_from("<II", data, root + target)
    return data[rva + delta:rva + delta + size]


def _blocks(block, offset, end):
    """Children of a version block: (key, value bytes, value type, children offset, end)."""
    while offset + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", block, offset)
        if length == 0:
            break
        key_end = offset + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        yield key, block[value_start:value_start + value_bytes], value_start, value_bytes, \
            offset + length
        offset = (offset + length + 3) & ~3


def read_version(path):
    """(fixed file version "a.b.c.d" or None, FileVersion text or None) of a module."""
    with open(path, "rb") as f:
        data = f.read()
    block = _find_version_block(data)
    if block is None:
        return None, None
    root = next(_blocks(block, 0, len(block)), None)
    if root is None or root[0] != "VS_VERSION_INFO":
        return None, None
    _, value, value_start, value_bytes, end = root
    fixed = None
    if len(value) >= 52 and _u32(value, 0) == FIXED_SIGNATURE:
        ms, ls = struct.unpack_from("<II", value, 8)
        fixed = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    text = None
    children = (value_start + value_bytes + 3) & ~3
    for key, _, child_value_start, _, child_end in _blocks(block, children, end):
        if key != "StringFileInfo":
            continue
        tables = (child_value_start + 3) & ~3
        for _, _, table_start, _, table_end in _blocks(block, tables, child_end):
            for name, string, _, _, _ in _blocks(block, (table_start + 3) & ~3, table_end):
                if name == "FileVersion" and text is None:
                    text = string.decode("utf-16-le").rstrip("\0")
    return fixed, text
