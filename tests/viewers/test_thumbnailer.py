"""The thumbnailer as file managers run it: `cadrelune-thumbnailer -s SIZE
CLIP PICTURE`, named by CADRELUNE_THUMBNAILER. Clips are written from the
file layout (clip_layout); pictures are read back with Pillow's PNG reader."""

import os
import subprocess

import pytest
from PIL import Image

from clip_layout import solid_clip, trailer

THUMBNAILER = os.environ["CADRELUNE_THUMBNAILER"]
RED, GREEN, BLUE, WHITE = (200, 0, 0, 255), (0, 200, 0, 100), (0, 0, 200, 50), (255, 255, 255, 255)


def thumbnail(tmp_path, data, size=128):
    clip = tmp_path / "clip.cdl"
    clip.write_bytes(data)
    picture = tmp_path / "thumb.png"
    result = subprocess.run([THUMBNAILER, "-s", str(size), clip, picture], capture_output=True, text=True)
    return result, picture


@pytest.mark.parametrize(
    "colours,size,expected_size,places",
    [
        # Four frames or more: the first four, two to a row, never scaled up.
        ([RED, GREEN, BLUE, WHITE, RED], 128, (40, 20), {(5, 5): RED, (25, 5): GREEN, (5, 15): BLUE, (35, 15): WHITE}),
        # Scaled down to the size: 40 x 20 becomes 20 x 10, each frame 10 x 5.
        ([RED, GREEN, BLUE, WHITE], 20, (20, 10), {(5, 2): RED, (15, 2): GREEN, (5, 7): BLUE, (15, 7): WHITE}),
        # Three frames leave the fourth place transparent.
        ([RED, GREEN, BLUE], 128, (40, 20), {(5, 15): BLUE, (35, 15): (0, 0, 0, 0)}),
        # One frame is the frame itself.
        ([GREEN], 128, (20, 10), {(0, 0): GREEN, (19, 9): GREEN}),
    ],
)
def test_the_picture_shows_the_first_frames(tmp_path, colours, size, expected_size, places):
    result, picture = thumbnail(tmp_path, solid_clip(colours, 20, 10, 3), size)
    assert result.returncode == 0, result.stderr
    with Image.open(picture) as im:
        assert (im.format, im.mode, im.size) == ("PNG", "RGBA", expected_size)
        for place, colour in places.items():
            assert im.getpixel(place) == colour, place


def test_the_picture_goes_into_the_callers_file_which_it_holds_open(tmp_path):
    picture = tmp_path / "thumb.png"
    picture.write_bytes(b"old")
    with open(picture, "rb") as held:
        result, _ = thumbnail(tmp_path, solid_clip([RED], 4, 4, 0))
        assert result.returncode == 0, result.stderr
        assert os.stat(picture).st_ino == os.fstat(held.fileno()).st_ino
        assert held.read(8) == b"\x89PNG\r\n\x1a\n"


def bytes_read_by(command):
    """The bytes the command read through read() and pread(), from its
    /proc entry while it waits to be reaped."""
    process = subprocess.Popen(command, stderr=subprocess.PIPE)
    os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
    with open(f"/proc/{process.pid}/io") as io:
        fields = dict(line.split(": ") for line in io.read().splitlines())
    assert process.wait() == 0, process.stderr.read()
    return int(fields["rchar"])


def test_only_the_first_frames_are_read(tmp_path):
    frame_bytes = 256 * 256 * 4  # 256 KiB
    clip = tmp_path / "long.cdl"
    clip.write_bytes(solid_clip([RED] * 64, 256, 256, 0))  # 16 MiB of frames
    read = bytes_read_by([THUMBNAILER, "-s", "128", clip, tmp_path / "thumb.png"])
    assert 4 * frame_bytes <= read < 6 * frame_bytes


HOSTILE = [
    ("short", b"Tro", "fewer than the 36 of a trailer"),
    ("signature", bytes(64) + trailer(1, 4, 4, 0, b"vorT"), 'signature "Trov"'),
    ("zero width", trailer(1, 0, 4, 0), "frameWidth 0 is below 1"),
    ("wide document", trailer(100, 20000, 1000, 0), "columns wide"),
    ("frames missing", bytes(100) + trailer(2, 4, 4, 0), "truncated frame data: 28 bytes are missing"),
]


@pytest.mark.parametrize("name,data,words", HOSTILE, ids=[case[0] for case in HOSTILE])
def test_hostile_clips_are_refused_with_the_librarys_message(tmp_path, name, data, words):
    result, picture = thumbnail(tmp_path, data)
    assert result.returncode == 1
    assert words in result.stderr
    assert not picture.exists()


def test_a_fifo_is_refused_at_once(tmp_path):
    fifo = tmp_path / "fifo.cdl"
    os.mkfifo(fifo)
    result = subprocess.run([THUMBNAILER, "-s", "128", fifo, tmp_path / "t.png"], capture_output=True, text=True,
                            timeout=30)
    assert (result.returncode, "not a regular file" in result.stderr) == (1, True)
