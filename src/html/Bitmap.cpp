/*
 * Builds solid-colour bitmaps, checks picture dimensions against the limits in the header, and
 * reads a whole picture file into memory. ReadPictureFile converts the path with FsName, opens it,
 * and accepts it only when it is a non-empty regular file no larger than `limit`. On every failure
 * it sets `error` and leaves `data` empty.
 */
#include "html/Bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/Codec.h"

void TBitmap::Reset(int w, int h, std::uint32_t rgb) {
    // Both sides drop to 0 when either one is not positive, so a request for 5 x 0 gives an empty
    // 0 x 0 bitmap with no pixel bytes.
    width = w > 0 && h > 0 ? w : 0;
    height = w > 0 && h > 0 ? h : 0;
    pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);
    // Each narrowing keeps the low byte of its shift: 0x336699 gives r 0x33, g 0x66 and b 0x99.
    const std::uint8_t r = rgb >> 16, g = rgb >> 8, b = rgb;
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
}

bool PictureSizeAllowed(std::int64_t w, std::int64_t h) {
    // The sides are 64-bit and at most 65500 each, so the product cannot overflow; 8000 x 6000 =
    // 48,000,000 is exactly at the limit and passes.
    return w >= 1 && h >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

bool ReadPictureFile(const std::string& path, std::string& data, std::string& error, std::size_t limit) {
    data.clear();
    const std::string fs = FsName(path);
    // O_NONBLOCK: opening a named pipe must not wait for a writer; a pipe is
    // refused below as no regular file anyway.
    const int fd = fs.empty() ? -1 : ::open(fs.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // An empty FsName result is reported as an invalid name, not with an errno text.
    if (fd < 0) {
        error = "Cannot open the picture " + path + ": " +
                (fs.empty() ? "no valid file name" : std::strerror(errno));
        return false;
    }
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "The picture " + path + " is not a file.";
    } else if (st.st_size == 0) {
        error = "The picture " + path + " is empty (0 bytes).";
    } else if (static_cast<std::uint64_t>(st.st_size) > limit) {
        error = "The picture " + path + " is too large (" + std::to_string(st.st_size) + " bytes; at most " +
                std::to_string(limit) + ").";
    } else {
        // At most the size fstat reported is read, so a file that grew after the fstat call is cut
        // at that size.
        data.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            // An interrupted read is retried; end of file or any other error ends the loop with
            // what was read so far.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // A file that shrank while it was read is taken as far as it went;
        // the decoder then finds it truncated.
        data.resize(got);
        ok = got > 0;
        if (!ok) error = "Cannot read the picture " + path + ".";
    }
    ::close(fd);
    // The read may have failed after `data` was filled, so it is emptied here to keep failure
    // results empty.
    if (!ok) data.clear();
    return ok;
}
