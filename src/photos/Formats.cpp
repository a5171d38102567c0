// The photo formats: which exist, how a file is recognised, and which sizes are decoded.
#include "photos/Formats.h"

#include <algorithm>

namespace pomelyn {

using namespace std::string_view_literals;

namespace {

bool startsWith(std::string_view bytes, std::string_view prefix, size_t at = 0) {
  return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

uint32_t bigEndian32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

uint32_t littleEndian32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// An ISO base media file (HEIF, AVIF): its `ftyp` box names the brands it conforms to; an AVIF
// file names "avif" or "avis", a HEIF photo one of the HEVC or image-collection brands.
std::optional<PhotoFormat> isoMediaFormat(std::string_view head) {
  if (head.size() < 16 || !startsWith(head, "ftyp", 4)) return std::nullopt;
  const size_t boxEnd = std::min<size_t>(bigEndian32(head, 0), head.size());
  bool heif = false;
  for (size_t at = 8; at + 4 <= boxEnd; at += (at == 8 ? 8 : 4)) {  // major brand, version, rest
    const std::string_view brand = head.substr(at, 4);
    if (brand == "avif" || brand == "avis") return PhotoFormat::kAvif;
    for (std::string_view known : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
      heif = heif || brand == known;
  }
  if (heif) return PhotoFormat::kHeif;
  return std::nullopt;
}

}  // namespace

const std::vector<PhotoFormatInfo>& photoFormats() {
  static const std::vector<PhotoFormatInfo> formats{
      {PhotoFormat::kJpeg, {"image/jpeg"}, true, false},
      {PhotoFormat::kPng, {"image/png"}, true, false},
      {PhotoFormat::kHeif, {"image/heic", "image/heif"}, false, true},
      {PhotoFormat::kAvif, {"image/avif"}, true, true},
      {PhotoFormat::kWebp, {"image/webp"}, true, false},
      {PhotoFormat::kJxl, {"image/jxl"}, false, true},
      {PhotoFormat::kTiff, {"image/tiff"}, false, false},
      {PhotoFormat::kGif, {"image/gif"}, true, true},
      {PhotoFormat::kBmp, {"image/bmp"}, true, true},
  };
  return formats;
}

const PhotoFormatInfo& formatInfo(PhotoFormat format) {
  for (const PhotoFormatInfo& info : photoFormats()) {
    if (info.format == format) return info;
  }
  return photoFormats().front();
}

std::vector<std::string> photoMimeTypes() {
  std::vector<std::string> types;
  for (const PhotoFormatInfo& info : photoFormats()) {
    types.insert(types.end(), info.mimeTypes.begin(), info.mimeTypes.end());
  }
  return types;
}

std::optional<PhotoFormat> sniffPhotoFormat(std::string_view head) {
  if (startsWith(head, "\xFF\xD8\xFF")) return PhotoFormat::kJpeg;
  if (startsWith(head, "\x89PNG\r\n\x1A\n")) return PhotoFormat::kPng;
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) return PhotoFormat::kGif;
  if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) return PhotoFormat::kWebp;
  if (startsWith(head, "II*\0"sv) || startsWith(head, "MM\0*"sv) || startsWith(head, "II+\0"sv) ||
      startsWith(head, "MM\0+"sv)) {
    return PhotoFormat::kTiff;
  }
  if (startsWith(head, "\xFF\x0A") || startsWith(head, "\0\0\0\x0CJXL \r\n\x87\n"sv)) {
    return PhotoFormat::kJxl;
  }
  // "BM", then the DIB header's size at 14: one of the sizes the BMP versions define.
  if (startsWith(head, "BM") && head.size() >= 18) {
    switch (littleEndian32(head, 14)) {
      case 12:
      case 40:
      case 52:
      case 56:
      case 64:
      case 108:
      case 124:
        return PhotoFormat::kBmp;
      default:
        return std::nullopt;
    }
  }
  return isoMediaFormat(head);
}

SizeVerdict checkPictureSize(PhotoFormat format, PictureSize size) {
  if (size.width == 0 || size.height == 0) return SizeVerdict::kEmpty;
  // Both are below 2^32 in every format's header, so the product cannot overflow.
  if (size.width > UINT32_MAX || size.height > UINT32_MAX) return SizeVerdict::kTooManyPixels;
  const uint64_t pixels = size.width * size.height;
  const uint64_t limit = formatInfo(format).decodedWhole ? maxWholeDecodePixels : maxPhotoPixels;
  return pixels > limit ? SizeVerdict::kTooManyPixels : SizeVerdict::kAccept;
}

}  // namespace pomelyn
