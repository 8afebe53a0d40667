// The gdk-pixbuf loader of clips (libpixbufloader-cadrelune.so), for every
// GTK program that shows pictures. A clip is an animation of its frames, the
// first frame its static image. Its trailer is at the end of the file, so a
// load from a file reads that first and then only the frames shown; a load
// fed by pieces keeps the pieces in an unnamed temporary file until the last
// has come, and reads frames from there the same way.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "viewers/pixbuf/ClipAnimation.h"
#include "format/ClipFile.h"

#include <gdk-pixbuf/gdk-pixbuf-io.h>

namespace {

// The frames of the clip open at fd, or nothing with error set to what the
// format library found.
std::optional<viewers::ClipFrames> CheckedFrames(int fd, GError** error)
{
    const cadrelune::ClipFileCheck check = cadrelune::CheckClipFile(fd);
    if (check.verdict != cadrelune::ClipFileVerdict::clip) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR,
                            check.verdict == cadrelune::ClipFileVerdict::notAClip ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
                                                                                  : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            check.problem.c_str());
        return std::nullopt;
    }
    return viewers::ClipFrames(check);
}

GdkPixbuf* LoadFirstFrame(FILE* file, GError** error)
{
    const std::optional<viewers::ClipFrames> frames = CheckedFrames(fileno(file), error);
    return frames ? CadreluneReadFrame(fileno(file), *frames, 0, error) : nullptr;
}

// The animation of the clip open at fd, which it takes; null with error set.
GdkPixbufAnimation* AnimationOf(int fd, GError** error)
{
    const std::optional<viewers::ClipFrames> frames = CheckedFrames(fd, error);
    GdkPixbuf* first = frames ? CadreluneReadFrame(fd, *frames, 0, error) : nullptr;
    if (first == nullptr) {
        close(fd);
        return nullptr;
    }
    GdkPixbufAnimation* animation = CadreluneNewAnimation(fd, *frames, first);
    g_object_unref(first);
    return animation;
}

GdkPixbufAnimation* LoadAnimation(FILE* file, GError** error)
{
    const int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "%s", std::strerror(errno));
        return nullptr;
    }
    return AnimationOf(fd, error);
}

// A load fed by pieces.
struct Pieces {
    GdkPixbufModuleSizeFunc sizeFunc;
    GdkPixbufModulePreparedFunc preparedFunc;
    GdkPixbufModuleUpdatedFunc updatedFunc;
    gpointer userData;
    int fd; // the unnamed file that holds them
};

int UnnamedFile(GError** error)
{
    int fd = open(g_get_tmp_dir(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        gchar* name = nullptr;
        fd = g_file_open_tmp("cadrelune-XXXXXX", &name, error);
        if (fd >= 0) {
            unlink(name);
        }
        g_free(name);
    } else {
        g_clear_error(error);
    }
    if (fd < 0 && error != nullptr && *error == nullptr) {
        g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "%s", std::strerror(errno));
    }
    return fd;
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error)
{
    const int fd = UnnamedFile(error);
    if (fd < 0) {
        return nullptr;
    }
    return new Pieces{sizeFunc, preparedFunc, updatedFunc, userData, fd};
}

gboolean LoadIncrement(gpointer context, const guchar* bytes, guint size, GError** error)
{
    auto* pieces = static_cast<Pieces*>(context);
    while (size > 0) {
        const ssize_t n = write(pieces->fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "cannot keep the clip's bytes: %s",
                        std::strerror(errno));
            return FALSE;
        }
        bytes += n;
        size -= static_cast<guint>(n);
    }
    return TRUE;
}

gboolean StopLoad(gpointer context, GError** error)
{
    Pieces* pieces = static_cast<Pieces*>(context);
    const Pieces kept = *pieces;
    delete pieces;
    GdkPixbufAnimation* animation = AnimationOf(kept.fd, error);
    if (animation == nullptr) {
        return FALSE;
    }
    GdkPixbuf* first = gdk_pixbuf_animation_get_static_image(animation);
    int width = gdk_pixbuf_get_width(first);
    int height = gdk_pixbuf_get_height(first);
    if (kept.sizeFunc != nullptr) {
        kept.sizeFunc(&width, &height, kept.userData);
    }
    if (width != 0 && height != 0) {
        if (kept.preparedFunc != nullptr) {
            kept.preparedFunc(first, animation, kept.userData);
        }
        if (kept.updatedFunc != nullptr) {
            kept.updatedFunc(first, 0, 0, gdk_pixbuf_get_width(first), gdk_pixbuf_get_height(first), kept.userData);
        }
    }
    g_object_unref(animation);
    return TRUE;
}

} // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module)
{
    module->load = LoadFirstFrame;
    module->load_animation = LoadAnimation;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info)
{
    // A clip's only mark is at its end: the type is known by the file's name
    // and MIME type, and no pattern of first bytes is given.
    static GdkPixbufModulePattern signature[] = {{nullptr, nullptr, 0}};
    static gchar* mimeTypes[] = {const_cast<gchar*>("image/x-cadrelune"), nullptr};
    static gchar* extensions[] = {const_cast<gchar*>("cdl"), nullptr};
    info->name = const_cast<gchar*>("cadrelune");
    info->signature = signature;
    info->description = const_cast<gchar*>("Cadrelune clip");
    info->mime_types = mimeTypes;
    info->extensions = extensions;
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("MIT");
}

} // extern "C"
