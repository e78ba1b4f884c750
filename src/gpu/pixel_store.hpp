#pragma once
// The pixel-store state of one transfer between memory and a texture, for the scope of the
// transfer. Not for use outside src/gpu.

#include <epoxy/gl.h>

namespace corvanite::gpu {

// Sets the pixel-store state of one direction (uploads: unpack; readbacks: pack) for the
// life of the scope: rows aligned to `alignment` bytes, `row_pixels` pixels from one row's
// start to the next (0: the transfer's width) and `buffer` as the pixel buffer (0: client
// memory). GL's defaults (alignment 4, row length 0, no buffer) come back at the end, so no
// transfer inherits another's state.
class PixelStoreScope {
public:
    enum class Direction { Unpack, Pack };

    PixelStoreScope(Direction direction, GLint alignment, GLint row_pixels = 0, GLuint buffer = 0)
        : unpack_(direction == Direction::Unpack) {
        set(alignment, row_pixels, buffer);
    }
    ~PixelStoreScope() { set(4, 0, 0); }
    PixelStoreScope(const PixelStoreScope&) = delete;
    PixelStoreScope& operator=(const PixelStoreScope&) = delete;

private:
    void set(GLint alignment, GLint row_pixels, GLuint buffer) const {
        glPixelStorei(unpack_ ? GL_UNPACK_ALIGNMENT : GL_PACK_ALIGNMENT, alignment);
        glPixelStorei(unpack_ ? GL_UNPACK_ROW_LENGTH : GL_PACK_ROW_LENGTH, row_pixels);
        glBindBuffer(unpack_ ? GL_PIXEL_UNPACK_BUFFER : GL_PIXEL_PACK_BUFFER, buffer);
    }

    bool unpack_;
};

}  // namespace corvanite::gpu
