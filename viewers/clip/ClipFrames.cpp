#include "viewers/clip/ClipFrames.h"

#include <cerrno>
#include <unistd.h>

#include "format/GridCells.h"

namespace viewers {

ClipFrames::ClipFrames(const cadrelune::ClipFileCheck& check)
    : grid_(check.grid),
      count_(check.record.frameCount),
      width_(check.record.frameWidth),
      rows_(cadrelune::KeptGrid(check.record).PictureRows())
{
}

bool ClipFrames::ReadRows(int fd, int32_t k, int32_t first, int32_t count, uint8_t* pixels) const
{
    const int64_t start = Offset(k) + static_cast<int64_t>(RowBytes()) * first;
    const size_t wanted = RowBytes() * static_cast<size_t>(count);
    size_t done = 0;
    while (done < wanted) {
        const ssize_t n = pread(fd, pixels + done, wanted - done, static_cast<off_t>(start + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace viewers
