#pragma once

#include <memory>

#include <brio/pixel_buffer.h>

#include "platform/picture.h"

struct AVFrame;

namespace brio::engine {

/// The decoded frame as a picture. A 4:2:0 frame is shared, not copied; any other layout is converted. Null when
/// the frame has no pixels or can't be converted.
std::shared_ptr<const Picture> pictureFromFrame(const AVFrame& frame);

/// The picture as "420v": the luma plane as it is, Cb and Cr interleaved. Null for an empty picture.
std::shared_ptr<PixelBuffer> pixelBufferFromPicture(const Picture& picture);

}  // namespace brio::engine
