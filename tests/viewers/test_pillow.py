"""The Pillow plug-in as Python users call it, against the program's own
reading and writing of clips (`cadrelune frames`, `cadrelune new --from`).
Run by CTest with cadrelune on PYTHONPATH and CADRELUNE_PROGRAM naming the
program."""

import os
import subprocess

import pytest
from PIL import Image, ImageSequence, UnidentifiedImageError

import cadrelune.pillow  # noqa: F401  (registers the plug-in)
from clip_layout import trailer

PROGRAM = os.environ["CADRELUNE_PROGRAM"]


def run(*arguments):
    subprocess.run([PROGRAM, *map(str, arguments)], check=True, stdout=subprocess.DEVNULL)


def frames_of(clip, folder):
    """The program's frames of a clip, as Pillow reads their PNGs."""
    run("frames", clip, folder)
    names = sorted(name for name in os.listdir(folder) if name.endswith(".png"))
    return [Image.open(os.path.join(folder, name)).convert("RGBA") for name in names]


@pytest.fixture
def clip(tmp_path):
    path = tmp_path / "walk.cdl"
    run("new", path, "--frames", 5, "--width", 24, "--height", 10, "--separator", 6)
    return path


def test_a_clip_opens_as_its_frames(clip, tmp_path):
    expected = frames_of(clip, tmp_path / "frames")
    with Image.open(clip) as im:
        assert (im.format, im.mode, im.size) == ("CDL", "RGBA", (24, 10))
        assert (im.n_frames, im.is_animated, im.info["duration"]) == (5, True, 100)
        for k in [0, 3, 1, 4, 2]:
            im.seek(k)
            assert im.tell() == k
            assert im.tobytes() == expected[k].tobytes(), f"frame {k}"
        with pytest.raises(EOFError):
            im.seek(5)


def test_a_saved_clip_is_the_one_the_program_makes_from_the_same_frames(clip, tmp_path):
    frames = frames_of(clip, tmp_path / "frames")
    saved = tmp_path / "saved.cdl"
    frames[0].save(saved, save_all=True, append_images=frames[1:], separator=3)
    run("new", tmp_path / "made.cdl", "--from", tmp_path / "frames", "--separator", 3)
    assert saved.read_bytes() == (tmp_path / "made.cdl").read_bytes()
    with Image.open(saved) as im:
        assert [frame.tobytes() for frame in ImageSequence.Iterator(im)] == [f.tobytes() for f in frames]


def test_a_single_save_writes_the_frame_shown(clip, tmp_path):
    with Image.open(clip) as im:
        im.seek(2)
        im.save(tmp_path / "one.cdl")
        shown = im.tobytes()
    with Image.open(tmp_path / "one.cdl") as one:
        assert (one.n_frames, one.tobytes()) == (1, shown)


def test_frames_of_other_sizes_are_refused_before_anything_is_written(tmp_path):
    first = Image.new("RGBA", (4, 4))
    with pytest.raises(ValueError, match="not 4 x 4"):
        first.save(tmp_path / "mixed.cdl", save_all=True, append_images=[Image.new("RGBA", (5, 4))])
    with pytest.raises(ValueError, match="block height"):
        first.save(tmp_path / "tall.cdl", separator=30000)
    assert not (tmp_path / "tall.cdl").exists() or (tmp_path / "tall.cdl").stat().st_size == 0


HOSTILE = [
    # name, bytes, exception, words of the message
    ("short", b"Trov", UnidentifiedImageError, "cannot identify"),
    ("signature", bytes(64) + trailer(1, 4, 4, 0, b"Trow"), UnidentifiedImageError, "cannot identify"),
    ("zero width", trailer(1, 0, 4, 0), OSError, "frameWidth 0 is below 1"),
    ("tall block", trailer(1, 4, 29999, 2), OSError, "block height"),
    ("no frames", trailer(0, 4, 4, 0), OSError, "frameCount 0 is below 1"),
    ("past 2 GiB", trailer(600, 1000, 1000, 0), OSError, "more than the 2 GiB"),
    ("frames missing", bytes(100) + trailer(2, 4, 4, 0), OSError, "truncated frame data: 28 bytes are missing"),
]


@pytest.mark.parametrize("name,data,error,words", HOSTILE, ids=[case[0] for case in HOSTILE])
def test_hostile_files_raise_as_pillows_own_plugins_do(tmp_path, name, data, error, words):
    path = tmp_path / "hostile.cdl"
    path.write_bytes(data)
    with pytest.raises(error, match=words):
        Image.open(path)


def test_other_formats_still_open(tmp_path):
    Image.new("RGBA", (3, 2), (1, 2, 3, 4)).save(tmp_path / "plain.png")
    with Image.open(tmp_path / "plain.png") as im:
        assert (im.format, im.getpixel((0, 0))) == ("PNG", (1, 2, 3, 4))
