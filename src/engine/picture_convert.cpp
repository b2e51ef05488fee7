/*
 * Presents decoded frames as three-plane 4:2:0 pictures and repacks such pictures into two-plane
 * pixel buffers. A frame already in that layout is shared by reference, and other frames are
 * converted into a new one. Either way the picture's plane pointers lead into a frame that its
 * storage keeps alive.
 */
#include "engine/picture_convert.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace brio::engine {
namespace {

// Takes ownership. A null frame gives a pointer that tests false, so callers check the result
// rather than the argument.
std::shared_ptr<AVFrame> shareFrame(AVFrame* frame) {
  return std::shared_ptr<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
}

std::shared_ptr<AVFrame> convertTo420(const AVFrame& source) {
  auto target = shareFrame(av_frame_alloc());
  if (!target) return nullptr;
  target->format = AV_PIX_FMT_YUV420P;
  target->width = source.width;
  target->height = source.height;
  // Format and size must be set first, since the planes are allocated from them.
  if (av_frame_get_buffer(target.get(), 0) < 0) return nullptr;
  SwsContext* scaler =
      sws_getContext(source.width, source.height, static_cast<AVPixelFormat>(source.format), source.width,
                     source.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler) return nullptr;
  sws_scale(scaler, source.data, source.linesize, 0, source.height, target->data, target->linesize);
  sws_freeContext(scaler);
  target->colorspace = source.colorspace;
  return target;
}

}  // namespace

std::shared_ptr<const Picture> pictureFromFrame(const AVFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0 || !frame.data[0]) return nullptr;
  std::shared_ptr<AVFrame> held;
  // A negative line size means rows stored bottom-up. Such frames take the conversion path, which
  // writes them top-down.
  if ((frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P) && frame.linesize[0] > 0 &&
      frame.linesize[1] > 0 && frame.linesize[2] > 0) {
    held = shareFrame(av_frame_clone(&frame));
  } else {
    held = convertTo420(frame);
  }
  if (!held) return nullptr;
  auto picture = std::make_shared<Picture>();
  picture->width = frame.width;
  picture->height = frame.height;
  for (size_t plane = 0; plane < 3; ++plane) {
    picture->planes[plane] = held->data[plane];
    picture->strides[plane] = held->linesize[plane];
  }
  // Any other colour space, unspecified included, is treated as BT.601.
  picture->matrix = frame.colorspace == AVCOL_SPC_BT709 ? Picture::Matrix::Bt709 : Picture::Matrix::Bt601;
  picture->storage = std::move(held);
  return picture;
}

std::shared_ptr<PixelBuffer> pixelBufferFromPicture(const Picture& picture) {
  auto buffer = PixelBuffer::create(PixelBuffer::Format::NV12VideoRange, picture.width, picture.height);
  if (!buffer || !picture.planes[0]) return nullptr;
  // Copied row by row because the two strides may differ; only the visible width is taken, not the
  // padding.
  for (int row = 0; row < picture.height; ++row) {
    std::memcpy(buffer->baseAddress(0) + static_cast<ptrdiff_t>(row) * buffer->bytesPerRow(0),
                picture.planes[0] + static_cast<ptrdiff_t>(row) * picture.strides[0],
                static_cast<size_t>(picture.width));
  }
  // Counts Cb/Cr pairs, not bytes: a width of 960 writes 1920 bytes a row, Cb at even offsets and
  // Cr at odd ones.
  const int chromaWidth = buffer->planeWidth(1);
  for (int row = 0; row < buffer->planeHeight(1); ++row) {
    uint8_t* out = buffer->baseAddress(1) + static_cast<ptrdiff_t>(row) * buffer->bytesPerRow(1);
    const uint8_t* cb = picture.planes[1] + static_cast<ptrdiff_t>(row) * picture.strides[1];
    const uint8_t* cr = picture.planes[2] + static_cast<ptrdiff_t>(row) * picture.strides[2];
    for (int column = 0; column < chromaWidth; ++column) {
      out[2 * column] = cb[column];
      out[2 * column + 1] = cr[column];
    }
  }
  return buffer;
}

}  // namespace brio::engine
