"""How a driver names what differs, in the lines of a failed case."""


def first_difference(got, expected):
    for i, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            return i
    return min(len(got), len(expected))


def hex_dump(data, start, width=16):
    rows = []
    for offset in range(start - start % width, min(len(data), start + 4 * width), width):
        chunk = data[offset:offset + width]
        text = "".join(chr(c) if 32 <= c < 127 else "." for c in chunk)
        rows.append(f"      {offset:08x}  {chunk.hex(' '):<{3 * width}} {text}")
    return "\n".join(rows) or "      (nothing)"


def describe(what, got, expected):
    """Bytes from the first difference on, as a hex dump of both sides;
    anything else as the two values."""
    if not isinstance(got, (bytes, bytearray)) or not isinstance(expected, (bytes, bytearray)):
        return f"{what}:\n    got      {got!r}\n    expected {expected!r}"
    at = first_difference(got, expected)
    return (f"{what} differs at byte {at} (got {len(got)} bytes, expected {len(expected)})\n"
            f"    got:\n{hex_dump(got, max(0, at - 16))}\n"
            f"    expected:\n{hex_dump(expected, max(0, at - 16))}")


def expect(problems, what, got, want):
    """Adds a problem when got is not what was wanted."""
    if got != want:
        problems.append(describe(what, got, want))
