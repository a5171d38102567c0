// Which files are taken as photos at all, before their bytes are looked at.
#include "photos/PhotoFile.h"

#include <utility>

namespace pomelyn {

Result<files::OpenFile, PhotoProblem> openPhoto(const std::string& path) noexcept {
  auto file = files::openRegular(path);
  if (!file) return PhotoProblem::kUnreadable;
  if (file->size == 0) return PhotoProblem::kEmpty;
  if (file->size > maxPhotoBytes) return PhotoProblem::kTooLarge;
  return std::move(*file);
}

std::optional<files::OpenFile> openPhotoToServe(const std::string& path) noexcept {
  auto photo = openPhoto(path);
  if (!photo) return std::nullopt;
  return std::move(*photo);
}

}  // namespace pomelyn
