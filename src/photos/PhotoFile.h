#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/Files.h"
#include "base/Status.h"

namespace pomelyn {

// The largest file taken as a photo: 512 MiB, five times the largest JPEG a camera writes
// (about 100 MB at 150 megapixels) and above a 1200 dpi A4 scan as JPEG or 8-bit PNG. A larger
// file is surely no photo the page could show.
inline constexpr uint64_t maxPhotoBytes = uint64_t{512} << 20;

// Why a file is not taken as a photo: it cannot be read, is empty or larger than maxPhotoBytes,
// is of no photo format, its header claims too many pixels, or it cannot be decoded.
enum class PhotoProblem {
  kNone,
  kUnreadable,
  kEmpty,
  kTooLarge,
  kNotAPicture,
  kTooManyPixels,
  kUndecodable
};

// The file at `path` opened as a photo: a regular file of 1 byte to maxPhotoBytes; otherwise
// why not (kUnreadable, kEmpty or kTooLarge). Blocking file I/O: off the main thread.
Result<files::OpenFile, PhotoProblem> openPhoto(const std::string& path) noexcept;

// The same for a photo URL's answer, which needs no reason: nothing is answered like a missing
// file. The opener the scheme is handed (BundleScheme's PhotoOpener); any thread.
std::optional<files::OpenFile> openPhotoToServe(const std::string& path) noexcept;

}  // namespace pomelyn
