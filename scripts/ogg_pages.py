"""The pages of an Ogg file, for the scripts and tests that take saved files apart."""
import struct


def pages(data):
    """Yields (offset, length) of each page in turn; raises ValueError at anything not a page."""
    offset = 0
    while offset < len(data):
        if data[offset:offset + 4] != b"OggS" or offset + 27 > len(data):
            raise ValueError(f"no Ogg page at byte {offset}")
        segments = data[offset + 26]
        header_len = 27 + segments
        length = header_len + sum(data[offset + 27:offset + header_len])
        if offset + length > len(data):
            raise ValueError(f"the page at byte {offset} is cut off")
        yield offset, length
        offset += length


def granule(data, offset):
    """The granule position of the page at offset."""
    return struct.unpack_from("<q", data, offset + 6)[0]


def crc_table():
    table = []
    for byte in range(256):
        crc = byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
        table.append(crc & 0xFFFFFFFF)
    return table


_TABLE = crc_table()


def crc(page):
    """Ogg's CRC-32 of a page's bytes, its own checksum field counted as zeros by the caller."""
    value = 0
    for byte in page:
        value = ((value << 8) & 0xFFFFFFFF) ^ _TABLE[(value >> 24) ^ byte]
    return value
