#!/usr/bin/env python3
"""Writes the bundled sample: the IDENTIFY DEVICE and SMART READ DATA blocks
of a made-up 500 GB SATA drive, laid out as a drive returns them."""
import struct
import sys
from pathlib import Path


def ata_string(text, length):
    # ATA strings hold two characters per word, the first in the high byte.
    raw = text.ljust(length).encode("ascii")
    return b"".join(raw[i + 1:i + 2] + raw[i:i + 1] for i in range(0, length, 2))


def identify_block():
    block = bytearray(512)
    block[0:2] = struct.pack("<H", 0x0040)              # fixed drive
    block[20:40] = ata_string("DRX0000000000001", 20)   # serial number
    block[46:54] = ata_string("DX01", 8)                # firmware revision
    block[54:94] = ata_string("DREVIX SAMPLE DISK 500GB", 40)
    sectors = 976773168                                  # 500 GB
    block[120:124] = struct.pack("<I", min(sectors, 0x0FFFFFFF))
    block[166:168] = struct.pack("<H", 0x0400)           # 48-bit supported
    block[200:208] = struct.pack("<Q", sectors)
    block[510] = 0xA5                                    # integrity word
    block[511] = (-sum(block[:511])) & 0xFF
    return bytes(block)


def smart_block():
    block = bytearray(512)
    block[0:2] = struct.pack("<H", 0x0010)
    attributes = [  # id, flags, value, worst, raw
        (1, 0x000F, 200, 200, 0),
        (5, 0x0033, 200, 200, 0),
        (9, 0x0032, 97, 97, 2641),
        (12, 0x0032, 100, 100, 1184),
        (194, 0x0022, 112, 98, 0x0029_0012_0026),
        (197, 0x0032, 200, 200, 0),
        (199, 0x0032, 200, 200, 3),
    ]
    for i, (ident, flags, value, worst, raw) in enumerate(attributes):
        at = 2 + 12 * i
        block[at:at + 12] = struct.pack("<BHBB", ident, flags, value, worst) + raw.to_bytes(6, "little") + b"\0"
    block[511] = (-sum(block[:511])) & 0xFF
    return bytes(block)


if __name__ == "__main__":
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    (folder / "id.bin").write_bytes(identify_block())
    (folder / "smart.bin").write_bytes(smart_block())
