"""Intel HEX records as the drivers and the benchmark write them: a colon,
then the byte count, the two address bytes, the record type, the data and
the checksum, each a pair of hexadecimal digits. The checksum makes the
sum of all those bytes 0 modulo 256."""

END = ":00000001FF"  # the end of file record


def checksum(fields):
    return -sum(fields) & 0xFF


def record(address, data, record_type=0, rng=None):
    """One record as text, without its line end. The address is the low
    16 bits of the place of the first byte. Upper-case digits, or with rng
    each pair in lower case at random (three in ten)."""
    fields = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, record_type]) + bytes(data)
    fields += bytes([checksum(fields)])
    if rng is None:
        return ":" + fields.hex().upper()
    return ":" + "".join(f"{b:02x}" if rng.random() < 0.3 else f"{b:02X}" for b in fields)


def upper_address(upper, rng=None):
    """The type 04 record that makes upper the top 16 bits of the addresses
    of the data records after it."""
    return record(0, upper.to_bytes(2, "big"), 4, rng)


def segment_address(segment, rng=None):
    """The type 02 record that adds segment times 16 to the addresses of
    the data records after it."""
    return record(0, segment.to_bytes(2, "big"), 2, rng)


def file_bytes(*lines, end=b"\r\n"):
    """Lines of text as the bytes of a file, each followed by end."""
    return b"".join(line.encode("latin-1") + end for line in lines)
