"""Cadrelune clips in Python.

``import cadrelune.pillow`` lets Pillow open and save clips (``*.cdl``):
``Image.open("walk.cdl")`` gives the frames (``n_frames``, ``seek``), and
``frames[0].save("walk.cdl", save_all=True, append_images=frames[1:],
separator=8)`` writes one.
"""
