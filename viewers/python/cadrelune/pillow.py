"""A Pillow plug-in for Cadrelune clips, registered on import.

A clip opens as an image of ``n_frames`` frames in mode RGBA, each its
picture rows; ``seek`` moves between them and reads only the frame shown.
The clip format library (``cadrelune._clip``) checks the file's trailer and
size first: a file that is no clip raises SyntaxError, which lets Pillow try
its other plug-ins, and a clip the library refuses raises OSError with the
library's words. Saving writes the frames given (``save_all=True`` with
``append_images``) with ``separator`` transparent rows under each (0 by
default).
"""

import os

from PIL import Image, ImageFile, ImageSequence

from . import _clip

FORMAT = "CDL"


class CadreluneImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "Cadrelune clip"
    # The file stays open for the frames after the first.
    _close_exclusive_fp_after_loading = False

    def _open(self):
        self.fp.seek(0, os.SEEK_END)
        size = self.fp.tell()
        last = None
        if size >= _clip.TRAILER_BYTES:
            self.fp.seek(size - _clip.TRAILER_BYTES)
            last = self.fp.read(_clip.TRAILER_BYTES)
        self._layout = _clip.check(last, size)
        self._size = (self._layout.width, self._layout.rows)
        self.mode = "RGBA"
        self.n_frames = self._layout.frames
        self.is_animated = self.n_frames > 1
        self.info["duration"] = _clip.FRAME_DELAY_MS
        self.info["loop"] = 0
        # Pillow lets go of fp after each load, as for its own multi-frame
        # formats; the frames after it are read through this.
        self._fp = self.fp
        self._frame = -1
        self.seek(0)

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._frame = frame
        self.fp = self._fp
        self.tile = [("raw", (0, 0) + self.size, self._layout.offset(frame), ("RGBA", 0, 1))]

    def tell(self):
        return self._frame


def _sequence(im):
    """Every frame of the image, then of each image appended."""
    for sequence in [im] + list(im.encoderinfo.get("append_images", [])):
        yield from ImageSequence.Iterator(sequence)


def _write(frames, separator, fp):
    count = 0
    size = None
    for frame in frames:
        rgba = frame.convert("RGBA")
        if size is None:
            size = rgba.size
            _clip.tail(1, size[0], size[1], separator)  # refuses sizes no clip holds, before a byte is written
        elif rgba.size != size:
            raise ValueError(
                f"frame {count} is {rgba.size[0]} x {rgba.size[1]} pixels, not {size[0]} x {size[1]} as the first"
            )
        fp.write(_clip.block(rgba.tobytes(), size[0], size[1], separator))
        count += 1
    fp.write(_clip.tail(count, size[0], size[1], separator))


def _save(im, fp, filename):
    _write([im], int(im.encoderinfo.get("separator", 0)), fp)


def _save_all(im, fp, filename):
    _write(_sequence(im), int(im.encoderinfo.get("separator", 0)), fp)


def register():
    Image.register_open(FORMAT, CadreluneImageFile)
    Image.register_save(FORMAT, _save)
    Image.register_save_all(FORMAT, _save_all)
    Image.register_extension(FORMAT, ".cdl")
    Image.register_mime(FORMAT, "image/x-cadrelune")


register()
