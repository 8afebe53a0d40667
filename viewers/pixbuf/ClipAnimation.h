// A clip as a gdk-pixbuf animation: its frames in order, each shown for the
// clip's frame delay, looping. The animation keeps the clip open and decodes
// the frame an iterator shows when it comes to it, one frame at a time; only
// the first frame, the static image, stays decoded.
#pragma once

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "viewers/clip/ClipFrames.h"

// The frame as a new pixbuf, or null with error set.
GdkPixbuf* CadreluneReadFrame(int fd, const viewers::ClipFrames& frames, int32_t k, GError** error);

// Takes fd, which the animation closes; the caller has made the first frame.
GdkPixbufAnimation* CadreluneNewAnimation(int fd, const viewers::ClipFrames& frames, GdkPixbuf* first);
