// What an open lets go of as it makes a GIMP image: the buffer of the layer
// it writes into, and, when the open fails, the image itself.
#pragma once

#include "GimpCalls.h"

namespace gimp_cadrelune {

// Hands GIMP what was written into a layer's buffer and lets the buffer go;
// nothing when there is none. buffer is null afterwards.
inline void ReleaseWrittenBuffer(GeglBuffer*& buffer)
{
    if (buffer != nullptr) {
        gegl_buffer_flush(buffer);
        g_object_unref(buffer);
        buffer = nullptr;
    }
}

// Deletes an image that an open was making; nothing when there is none.
// image is kNoId afterwards.
inline void DeleteUnfinishedImage(gimp::ImageId& image)
{
    if (image != gimp::kNoId) {
        gimp::DeleteImage(image);
        image = gimp::kNoId;
    }
}

} // namespace gimp_cadrelune
