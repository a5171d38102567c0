#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Files.h"

namespace pomelyn {

// The raster formats a photo may come in. Anything else (SVG, PDF, PostScript, any document or
// vector type) never reaches a decoder.
enum class PhotoFormat { kJpeg, kPng, kGif, kWebp, kAvif, kHeif, kJxl, kTiff, kBmp };

// A picture's size as its header claims it, before any pixel is decoded.
struct PictureSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// How a photo is prepared for the page.
struct PrepareOptions {
  int longSide = 2048;         // the prepared picture fits this square; never enlarged
  uint32_t background = 0;     // 0xRRGGBB behind transparent parts
  double timeoutSeconds = 30;  // a decode that takes longer is stopped and fails
};

// A prepared picture: an sRGB JPEG, upright, opaque, at most longSide on its long side.
struct PreparedPicture {
  files::OpenFile file;  // a file of its own (not on disk), read from its start
  std::string mime;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Decodes photos. Every call blocks and belongs on a worker thread; calls from several threads
// may run at once. The format is the one the file's first bytes were taken for: a decoder opens
// the file only with the decoder of that format, and no other decoder of its library runs on a
// player's file.
class PhotoDecoder {
 public:
  virtual ~PhotoDecoder() = default;

  // The size the header of the photo at `path` claims; nothing when the header cannot be read
  // as `format`. Reads no pixels.
  virtual std::optional<PictureSize> readSize(const std::string& path, PhotoFormat format) = 0;

  // The photo at `path` decoded at the smallest scale its format allows for the long side, then
  // scaled to fit, turned upright by its orientation tag, converted from its colour profile to
  // sRGB and put on the background. Nothing when it cannot be decoded, or not within the time.
  virtual std::optional<PreparedPicture> prepare(const std::string& path, PhotoFormat format,
                                                 const PrepareOptions& options) = 0;

  // The SHA-256 of the file at `path`, as 64 lowercase hex digits; nothing when it cannot be
  // read.
  virtual std::optional<std::string> digest(const std::string& path) = 0;

  // Gets the decoders ready (loads their libraries), so that the first photo does not wait for
  // it. Blocks.
  virtual void warmUp() {}
};

}  // namespace pomelyn
