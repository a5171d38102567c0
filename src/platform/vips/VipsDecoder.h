#pragma once

#include "platform/PhotoDecoder.h"

namespace pomelyn::vips {

// Photos decoded with libvips, and BMP with GdkPixbuf's BMP decoder (libvips reads BMP only
// through ImageMagick, which never sees a player's file here). On first use libvips is started
// with every loader blocked but those of the photo formats, and with its operation cache off.
class VipsDecoder : public PhotoDecoder {
 public:
  std::optional<PictureSize> readSize(const std::string& path, PhotoFormat format) override;
  std::optional<PreparedPicture> prepare(const std::string& path, PhotoFormat format,
                                         const PrepareOptions& options) override;
  std::optional<std::string> digest(const std::string& path) override;
  void warmUp() override;
};

}  // namespace pomelyn::vips
