#!/usr/bin/env python3
"""Writes the plug-in's binary registration resources.

The host reads four resources that a resource script cannot spell readably:
the property list ("PIPL"), the information record ("PIMI"), the kind record
("_4HXR") and the about dialog's description ("EXVW"). Their contents are the
tables below; Cadrelune.rc includes the files this writes, under the ids
ResourceIds.h gives them.

    generate_resources.py OUTPUT_DIR
"""

import os
import struct
import sys

NAME = "Cadrelune"
FILE_TYPE = "Cadr"
CREATOR = "QvEd"
EXTENSION = "CDL "  # four characters, the last a blank
RGB_MODE = 3


# --- Encodings -------------------------------------------------------------

def u16(value):
    return struct.pack("<H", value)


def u32(value):
    return struct.pack("<I", value)


def code(text):
    """A four-character code as a little-endian 32-bit value: the characters
    stand in reverse order in the bytes."""
    assert len(text) == 4
    return u32(int.from_bytes(text.encode("ascii"), "big"))


def chars(text):
    """Four characters in reading order."""
    assert len(text) == 4
    return text.encode("ascii")


def padded(raw):
    """A string's bytes followed by 1 to 4 zero bytes, up to the next multiple
    of 4 above its length."""
    return raw + bytes(4 - len(raw) % 4)


def counted_string(text):
    raw = text.encode("ascii")
    assert len(raw) < 256
    return padded(bytes([len(raw)]) + raw)


def zero_terminated_string(text):
    return padded(text.encode("ascii") + b"\0")


def channels_per_mode():
    """Sixteen 16-bit values, one per colour mode: 4 channels for RGB only."""
    return b"".join(u16(4 if mode == RGB_MODE else 0) for mode in range(16))


# --- "PIPL": the property list ---------------------------------------------

VENDOR = "4HXV"

PROPERTIES = [
    ("kind", code("4HXR")),
    ("vers", u32(0x00010000)),
    ("name", counted_string(NAME)),
    ("znam", counted_string("$$$/OrvanPlugin/PIPLInfo/PluginName/Cadrelune=Cadrelune")),
    ("wx86", zero_terminated_string("ENTRYPOINT1")),
    ("mode", bytes([0x10, 0x00, 0x00, 0x00])),  # colour mode 3 only, counted from the top bit
    ("fmTC", code(FILE_TYPE) + code(CREATOR)),
    ("RdTy", code(FILE_TYPE) + code(CREATOR)),
    ("WrTy", code(FILE_TYPE) + code(CREATOR)),
    ("RdEx", chars(EXTENSION)),
    ("WrEx", chars(EXTENSION)),
    ("fmtf", u32(0x28)),
    ("mxsz", u16(30000) + u16(30000)),
    ("mxch", channels_per_mode()),
    ("ffps", u32(1)),
]


def property_list():
    out = u16(1) + u32(0) + u32(len(PROPERTIES))
    for key, data in PROPERTIES:
        assert len(data) % 4 == 0
        out += code(VENDOR) + code(key) + u32(0) + u32(len(data)) + data
    return out


# --- "_4HXR" and "PIMI": the older information records ---------------------

def kind_record():
    return u16(3) + NAME.encode("ascii") + b"\0"


INFORMATION_FIELDS = [
    u16(1),
    u16(0),
    u16(0),
    bytes([0x10, 0x00]),  # the first two bytes of the "mode" property
    u16(0x42),
    u16(8),
    b"    ",
    u16(1),
    u16(1),
    u16(1),
    bytes([0x00, 0x01]),
    u16(0),
    channels_per_mode(),
    u16(32767),
    u16(32767),
    chars(FILE_TYPE),
    chars("mdos"),
    chars(FILE_TYPE),
    chars(CREATOR),
    chars(EXTENSION),
]


def information_record():
    out = kind_record() + b"".join(INFORMATION_FIELDS)
    assert len(out) == 94
    return out


# --- "EXVW": the about dialog's description --------------------------------

RIGHTS_NOTICE = "Copyright ^C 2026 The Cadrelune developers. All rights reserved."

# (kind, attributes, children); children None for an element ended by ";".
ABOUT_DIALOG = (
    "dialog",
    [("placement", "place_column"), ("child_horizontal", "align_center"),
     ("name", "'$$$/Cadrelune/DialogName/AboutCadrelune=About Cadrelune'"),
     ("win_dialog_type", "standard_plugin_about")],
    [("user_item",
      [("placement", "place_column"), ("reverse", "false"), ("slot", "0"),
       ("child_horizontal", "align_center")],
      [("group", [("placement", "place_row")],
        [("static_text", [("name", "'$$$/Cadrelune/AboutBoxName=Cadrelune'")], None),
         ("static_text", [("name", "'$$$/OrvanPlugin/VersionString/Version10=Version 10.0'")], None)]),
       ("static_text", [("name", "'$$$/Cadrelune/Static/Line2=" + RIGHTS_NOTICE + "'")], None),
       ("static_text", [("name", "'$$$/Cadrelune/Static/Line3=A plug-in image format module that reads'")], None),
       ("static_text", [("name", "'$$$/Cadrelune/Static/Line4=and writes Orvan^R Montrell^R Cadrelune format.'")],
        None)])],
)


def element_text(element, depth):
    kind, attributes, children = element
    indent = "\t" * depth
    text = indent + kind + "(" + ", ".join(name + ": " + value for name, value in attributes) + ")"
    if children is None:
        return text + ";"
    return text + " {" + "".join(element_text(child, depth + 1) for child in children) + indent + "}"


def dialog_description():
    text = element_text(ABOUT_DIALOG, 1)
    assert text.startswith("\t") and "\r" not in text and "\n" not in text
    return bytes([0xFD, 0xFF]) + text.encode("ascii") + b"\0"


# ---------------------------------------------------------------------------

RESOURCES = {
    "PIPL.bin": property_list,
    "PIMI.bin": information_record,
    "_4HXR.bin": kind_record,
    "EXVW.bin": dialog_description,
}


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for file_name, make in RESOURCES.items():
        data = make()
        with open(os.path.join(argv[1], file_name), "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
