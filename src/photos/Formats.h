#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PhotoDecoder.h"

namespace pomelyn {

// The long side of the picture the game keeps of a photo; photos are prepared at this size.
inline constexpr int photoSide = 2048;

// The most pixels a photo's header may claim: decoding more is refused before it starts.
inline constexpr uint64_t maxPhotoPixels = 160'000'000;
// The most pixels of a format that is decoded whole before it is scaled (the decoders of these
// formats cannot read a part of the picture at a time): at up to 6 bytes a pixel, 50 MP keep one
// photo's decode within 300 MB. A 12 MP or 48 MP phone photo fits.
inline constexpr uint64_t maxWholeDecodePixels = 50'000'000;

// The table's colour (the default theme's), put behind the transparent parts of a photo.
inline constexpr uint32_t tableColour = 0x2a180d;

struct PhotoFormatInfo {
  PhotoFormat format;
  std::vector<std::string> mimeTypes;  // the first is the one the format is handed over as
  bool engineDecodes;  // the web engine shows it as it stands (a page that takes bytes gets them)
  bool decodedWhole;   // its decoder holds the whole picture at once (maxWholeDecodePixels)
};

// Every format a photo may come in, in the order the picker lists them.
const std::vector<PhotoFormatInfo>& photoFormats();
const PhotoFormatInfo& formatInfo(PhotoFormat format);

// The MIME types the app offers to open (the picker, the drop target, the desktop file and the
// AppStream data list exactly these).
std::vector<std::string> photoMimeTypes();

// The format of a file whose first bytes are `head` (at least the first 32, when the file has
// them); nothing when it is none of the photo formats, whatever its name says.
std::optional<PhotoFormat> sniffPhotoFormat(std::string_view head);

// Whether a picture of `size` in `format` may be decoded.
enum class SizeVerdict { kAccept, kEmpty, kTooManyPixels };
SizeVerdict checkPictureSize(PhotoFormat format, PictureSize size);

}  // namespace pomelyn
