// What an open lets go of as it makes a GIMP image: the buffer of the layer
// it writes into, and, when the open fails, the image itself.
#pragma once

#include <libgimp/gimp.h>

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
// image is -1 afterwards.
inline void DeleteUnfinishedImage(gint32& image)
{
    if (image != -1) {
        gimp_image_delete(image);
        image = -1;
    }
}

} // namespace gimp_cadrelune
