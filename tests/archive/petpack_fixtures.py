"""Builds the .petpack archives of the archive tests: python3 petpack_fixtures.py <case> <output>.

Ordinary archives are written with zipfile; the ones that lie about themselves (sizes, names,
CRCs) with a small writer of raw zip records, so that every header says exactly what the case
needs.
"""

import struct
import sys
import zipfile
import zlib

FILE_MODE = 0o100644 << 16
FOLDER_MODE = (0o040755 << 16) | 0x10
LINK_MODE = 0o120777 << 16
FIFO_MODE = 0o010644 << 16
UNIX = 3


def frame_bytes(index):
    # Not real images: the archive layer only moves bytes. Each frame differs so that a mix-up
    # shows.
    return b"\x89PNG\r\n\x1a\n" + struct.pack("<I", index) * 64


def good_pack_tree():
    """The files and folders of the good pack, as (name, bytes or None for a folder)."""
    tree = [("frames/", None), ("frames/idle/", None)]
    tree += [("frames/idle/%04d.png" % i, frame_bytes(i)) for i in range(4)]
    # A folder that only appears through its files, and a name outside ASCII.
    tree += [("frames/walk/0000.png", frame_bytes(100)), ("frames/walk/走路.png", frame_bytes(101))]
    tree += [("manifest.json", b'{"name": "Mochi", "animations": {}}\n'), ("pet.png", frame_bytes(7))]
    tree += [("empty.txt", b"")]
    return tree


def add(archive, name, data, mode, compress=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 2, 3, 4, 6))
    info.create_system = UNIX
    info.external_attr = mode
    info.compress_type = compress
    archive.writestr(info, data)


def write_with_zipfile(output, entries):
    """entries: (name, data, mode)."""
    with zipfile.ZipFile(output, "w") as archive:
        for name, data, mode in entries:
            add(archive, name, data, mode)


def raw_zip(output, entries, zip64=False):
    """Writes a zip from raw records. Each entry is a dict with name, payload (the stored
    bytes), method, crc, compressed, uncompressed, mode; local_name overrides the name in the
    local header only. With zip64 every size and offset moves to the zip64 fields."""
    blob = bytearray()
    central = bytearray()
    saturated = 0xFFFFFFFF
    version = 45 if zip64 else 20
    for e in entries:
        name = e["name"].encode() if isinstance(e["name"], str) else e["name"]
        local_name = e.get("local_name", name)
        local_name = local_name.encode() if isinstance(local_name, str) else local_name
        offset = len(blob)
        flags = 0x0800
        if zip64:
            local_extra = struct.pack("<HHQQ", 1, 16, e["uncompressed"], e["compressed"])
            central_extra = struct.pack("<HHQQQ", 1, 24, e["uncompressed"], e["compressed"], offset)
            sizes = (saturated, saturated)
            stored_offset = saturated
        else:
            local_extra = central_extra = b""
            sizes = (e["compressed"], e["uncompressed"])
            stored_offset = offset
        blob += struct.pack("<IHHHHHIIIHH", 0x04034B50, version, flags, e["method"], 0, 0x21,
                            e["crc"], sizes[0], sizes[1], len(local_name), len(local_extra))
        blob += local_name + local_extra + e["payload"]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (UNIX << 8) | version, version,
                               flags, e["method"], 0, 0x21, e["crc"], sizes[0], sizes[1],
                               len(name), len(central_extra), 0, 0, 0, e["mode"], stored_offset)
        central += name + central_extra
    tail = bytearray()
    if zip64:
        end64_offset = len(blob) + len(central)
        tail += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, version, version, 0, 0, len(entries),
                            len(entries), len(central), len(blob))
        tail += struct.pack("<IIQI", 0x07064B50, 0, end64_offset, 1)
        tail += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, saturated, saturated, 0)
    else:
        tail += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries),
                            len(central), len(blob), 0)
    with open(output, "wb") as f:
        f.write(blob + central + tail)


def deflated(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def deflated_entry(name, data, declared=None):
    payload = deflated(data)
    return {"name": name, "payload": payload, "method": 8, "crc": zlib.crc32(data),
            "compressed": len(payload), "uncompressed": len(data) if declared is None else declared,
            "mode": FILE_MODE}


def stored_entry(name, data):
    return {"name": name, "payload": data, "method": 0, "crc": zlib.crc32(data),
            "compressed": len(data), "uncompressed": len(data), "mode": FILE_MODE}


def manifest():
    return ("manifest.json", b"{}", FILE_MODE)


def build(case, output):
    simple_names = {
        "parent": "../x",
        "parent-into-sentinel": "../sentinel/keep.txt",
        "absolute": "/etc/velvo-archive-test-x",
        "double-slash": "a//b",
        "backslash": "a\\b",
        "tab": "a\tb",
        "line-feed": "a\nb",
        "carriage-return": "a\rb",
        "journal": ".custom-transaction-0A1B2C3D/manifest-before.json",
        "work-folder": ".custom-work-0A1B2C3D/frames/0000.png",
    }
    if case in simple_names:
        write_with_zipfile(output, [manifest(), (simple_names[case], b"owned", FILE_MODE)])
    elif case == "good":
        entries = [(name, b"" if data is None else data, FOLDER_MODE if data is None else FILE_MODE)
                   for name, data in good_pack_tree()]
        write_with_zipfile(output, entries)
    elif case == "symlink":
        write_with_zipfile(output, [manifest(), ("link", b"../sentinel", LINK_MODE)])
    elif case == "through-symlink":
        write_with_zipfile(output, [manifest(), ("link", b"../sentinel", LINK_MODE),
                                    ("link/x", b"owned", FILE_MODE)])
    elif case == "fifo":
        write_with_zipfile(output, [manifest(), ("pipe", b"", FIFO_MODE)])
    elif case == "duplicate":
        write_with_zipfile(output, [manifest(), ("manifest.json", b"{\"again\": 1}", FILE_MODE)])
    elif case in ("entries-10000", "entries-10001"):
        count = int(case.split("-")[1])
        with zipfile.ZipFile(output, "w") as archive:
            add(archive, "manifest.json", b"{}", FILE_MODE)
            for i in range(count - 1):
                add(archive, "f/%05d" % i, b"", FILE_MODE, zipfile.ZIP_STORED)
    elif case == "bomb":
        # Declares 100 bytes in both headers; its data inflates to 20 MiB.
        raw_zip(output, [stored_entry("manifest.json", b"{}"),
                         deflated_entry("big.png", b"\0" * (20 * 1024 * 1024), declared=100)])
    elif case in ("announced-over-budget", "announced-at-budget"):
        budget = 536870912
        declared = budget + 1 if case == "announced-over-budget" else budget - 2
        raw_zip(output, [stored_entry("manifest.json", b"{}"),
                         deflated_entry("big.png", b"tiny", declared=declared)])
    elif case == "name-differs-locally":
        # The central directory (all the listing tool reads) names a safe file; the local
        # header, which an extractor may follow, names one outside the destination.
        entry = stored_entry("safe.txt", b"owned")
        entry["local_name"] = "../x.txt"
        raw_zip(output, [stored_entry("manifest.json", b"{}"), entry])
    elif case == "damaged-crc":
        data = b"frame data " * 100
        with zipfile.ZipFile(output, "w") as archive:
            add(archive, "manifest.json", b"{}", FILE_MODE)
            add(archive, "pet.png", data, FILE_MODE, zipfile.ZIP_STORED)
        with zipfile.ZipFile(output) as archive:
            info = archive.getinfo("pet.png")
        with open(output, "r+b") as f:
            f.seek(info.header_offset + 26)
            name_length, extra_length = struct.unpack("<HH", f.read(4))
            where = info.header_offset + 30 + name_length + extra_length + 10
            f.seek(where)
            byte = f.read(1)
            f.seek(where)
            f.write(bytes([byte[0] ^ 0xFF]))
    elif case == "zip64":
        raw_zip(output, [stored_entry("manifest.json", b'{"name": "Zip64"}'),
                         {**stored_entry("frames/", b""), "mode": FOLDER_MODE},
                         deflated_entry("frames/0000.png", frame_bytes(1) * 50)], zip64=True)
    elif case == "long-name":
        write_with_zipfile(output, [manifest(), ("a" * 200 + "/" + "b" * 4000, b"x", FILE_MODE)])
    elif case == "not-a-zip":
        with open(output, "wb") as f:
            f.write(b"this is a text file, not an archive\n" * 20)
    elif case == "empty":
        with zipfile.ZipFile(output, "w"):
            pass
    else:
        raise SystemExit("unknown case " + case)


if __name__ == "__main__":
    build(sys.argv[1], sys.argv[2])
