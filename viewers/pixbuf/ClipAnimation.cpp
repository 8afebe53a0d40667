#include "viewers/pixbuf/ClipAnimation.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS // the animation interface still takes GTimeVal

namespace {

struct CadreluneAnimation {
    GdkPixbufAnimation parent;
    int fd;
    viewers::ClipFrames* frames;
    GdkPixbuf* first;
};

struct CadreluneAnimationClass {
    GdkPixbufAnimationClass parent;
};

struct CadreluneAnimationIter {
    GdkPixbufAnimationIter parent;
    CadreluneAnimation* animation;
    gint64 start;    // microseconds
    gint64 now;
    int32_t shown;   // the frame of pixbuf
    GdkPixbuf* pixbuf;
};

struct CadreluneAnimationIterClass {
    GdkPixbufAnimationIterClass parent;
};

GType cadrelune_animation_get_type();
GType cadrelune_animation_iter_get_type();

G_DEFINE_TYPE(CadreluneAnimation, cadrelune_animation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE(CadreluneAnimationIter, cadrelune_animation_iter, GDK_TYPE_PIXBUF_ANIMATION_ITER)

CadreluneAnimation* AsAnimation(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, cadrelune_animation_get_type(), CadreluneAnimation); }
CadreluneAnimationIter* AsIter(gpointer p) { return G_TYPE_CHECK_INSTANCE_CAST(p, cadrelune_animation_iter_get_type(), CadreluneAnimationIter); }

gint64 Microseconds(const GTimeVal* time)
{
    return time != nullptr ? gint64{time->tv_sec} * G_USEC_PER_SEC + time->tv_usec : g_get_real_time();
}

constexpr gint64 kDelayMicroseconds = gint64{viewers::kFrameDelayMilliseconds} * 1000;

// The frame the clock is at, the clip played in a loop from start.
int32_t FrameAt(const CadreluneAnimationIter* iter)
{
    const gint64 elapsed = iter->now > iter->start ? iter->now - iter->start : 0;
    return static_cast<int32_t>(elapsed / kDelayMicroseconds % iter->animation->frames->Count());
}

void cadrelune_animation_init(CadreluneAnimation*) {}

void cadrelune_animation_finalize(GObject* object)
{
    CadreluneAnimation* self = AsAnimation(object);
    close(self->fd);
    delete self->frames;
    g_clear_object(&self->first);
    G_OBJECT_CLASS(cadrelune_animation_parent_class)->finalize(object);
}

gboolean cadrelune_animation_is_static_image(GdkPixbufAnimation* animation)
{
    return AsAnimation(animation)->frames->Count() == 1;
}

GdkPixbuf* cadrelune_animation_get_static_image(GdkPixbufAnimation* animation) { return AsAnimation(animation)->first; }

void cadrelune_animation_get_size(GdkPixbufAnimation* animation, int* width, int* height)
{
    const CadreluneAnimation* self = AsAnimation(animation);
    if (width != nullptr) {
        *width = self->frames->Width();
    }
    if (height != nullptr) {
        *height = self->frames->Rows();
    }
}

GdkPixbufAnimationIter* cadrelune_animation_get_iter(GdkPixbufAnimation* animation, const GTimeVal* start)
{
    CadreluneAnimationIter* iter = AsIter(g_object_new(cadrelune_animation_iter_get_type(), nullptr));
    iter->animation = AsAnimation(g_object_ref(animation));
    iter->start = iter->now = Microseconds(start);
    iter->shown = 0;
    iter->pixbuf = GDK_PIXBUF(g_object_ref(iter->animation->first));
    return GDK_PIXBUF_ANIMATION_ITER(iter);
}

void cadrelune_animation_class_init(CadreluneAnimationClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = cadrelune_animation_finalize;
    GdkPixbufAnimationClass* animation = GDK_PIXBUF_ANIMATION_CLASS(klass);
    animation->is_static_image = cadrelune_animation_is_static_image;
    animation->get_static_image = cadrelune_animation_get_static_image;
    animation->get_size = cadrelune_animation_get_size;
    animation->get_iter = cadrelune_animation_get_iter;
}

void cadrelune_animation_iter_init(CadreluneAnimationIter*) {}

void cadrelune_animation_iter_finalize(GObject* object)
{
    CadreluneAnimationIter* self = AsIter(object);
    g_clear_object(&self->pixbuf);
    g_clear_object(&self->animation);
    G_OBJECT_CLASS(cadrelune_animation_iter_parent_class)->finalize(object);
}

int cadrelune_animation_iter_get_delay_time(GdkPixbufAnimationIter* iter)
{
    const CadreluneAnimationIter* self = AsIter(iter);
    if (self->animation->frames->Count() == 1) {
        return -1; // shown for ever
    }
    const gint64 elapsed = self->now > self->start ? self->now - self->start : 0;
    return static_cast<int>((kDelayMicroseconds - elapsed % kDelayMicroseconds + 999) / 1000);
}

// Decodes the frame the clock is at, in place of the one shown; a frame that
// cannot be read (the file cut short since) leaves the last one showing.
GdkPixbuf* cadrelune_animation_iter_get_pixbuf(GdkPixbufAnimationIter* iter)
{
    CadreluneAnimationIter* self = AsIter(iter);
    const int32_t wanted = FrameAt(self);
    if (wanted != self->shown) {
        GdkPixbuf* frame = wanted == 0 ? GDK_PIXBUF(g_object_ref(self->animation->first))
                                       : CadreluneReadFrame(self->animation->fd, *self->animation->frames, wanted,
                                                            nullptr);
        if (frame != nullptr) {
            g_object_unref(self->pixbuf);
            self->pixbuf = frame;
            self->shown = wanted;
        }
    }
    return self->pixbuf;
}

gboolean cadrelune_animation_iter_on_currently_loading_frame(GdkPixbufAnimationIter*) { return FALSE; }

gboolean cadrelune_animation_iter_advance(GdkPixbufAnimationIter* iter, const GTimeVal* now)
{
    CadreluneAnimationIter* self = AsIter(iter);
    const int32_t before = FrameAt(self);
    self->now = Microseconds(now);
    return FrameAt(self) != before;
}

void cadrelune_animation_iter_class_init(CadreluneAnimationIterClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = cadrelune_animation_iter_finalize;
    GdkPixbufAnimationIterClass* iter = GDK_PIXBUF_ANIMATION_ITER_CLASS(klass);
    iter->get_delay_time = cadrelune_animation_iter_get_delay_time;
    iter->get_pixbuf = cadrelune_animation_iter_get_pixbuf;
    iter->on_currently_loading_frame = cadrelune_animation_iter_on_currently_loading_frame;
    iter->advance = cadrelune_animation_iter_advance;
}

void FreePixels(guchar* pixels, gpointer) { g_free(pixels); }

} // namespace

G_GNUC_END_IGNORE_DEPRECATIONS

GdkPixbuf* CadreluneReadFrame(int fd, const viewers::ClipFrames& frames, int32_t k, GError** error)
{
    auto* pixels = static_cast<guchar*>(g_try_malloc(frames.FrameBytes()));
    if (pixels == nullptr) {
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                    "not enough memory for a frame of %d x %d pixels", frames.Width(), frames.Rows());
        return nullptr;
    }
    if (!frames.Read(fd, k, pixels)) {
        const int cause = errno;
        g_free(pixels);
        g_set_error(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "cannot read frame %d: %s", k,
                    std::strerror(cause));
        return nullptr;
    }
    return gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, frames.Width(), frames.Rows(),
                                    static_cast<int>(frames.RowBytes()), FreePixels, nullptr);
}

GdkPixbufAnimation* CadreluneNewAnimation(int fd, const viewers::ClipFrames& frames, GdkPixbuf* first)
{
    CadreluneAnimation* animation = AsAnimation(g_object_new(cadrelune_animation_get_type(), nullptr));
    animation->fd = fd;
    animation->frames = new viewers::ClipFrames(frames);
    animation->first = GDK_PIXBUF(g_object_ref(first));
    return GDK_PIXBUF_ANIMATION(animation);
}
