"""Clip files written straight from the file layout, for the Python tests:
frame blocks of rows of RGBA pixels, a tail of zero bytes, and the 36-byte
big-endian trailer."""

import struct


def trailer(count, width, height, separator, signature=b"Trov"):
    return signature + struct.pack(">iIhhhHhhh", count, 0, width, height, separator, 0, 10, 0, 0) + bytes(10)


def solid_clip(colours, width, height, separator, separator_colour=(255, 0, 255, 255)):
    """A clip whose frame k is all colours[k], its separator rows another colour."""
    blocks = b"".join(bytes(c) * (width * height) + bytes(separator_colour) * (width * separator) for c in colours)
    return blocks + bytes(64 * width - 36) + trailer(len(colours), width, height, separator)
