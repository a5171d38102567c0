#include "platform/vips/VipsDecoder.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vips/vips.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pomelyn::vips {
namespace {

// The loaders a photo may reach, by class (each with its file, buffer and source variants).
constexpr std::array kOpenLoaders{
    "VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadNsgif", "VipsForeignLoadWebp",
    "VipsForeignLoadHeif", "VipsForeignLoadJxl", "VipsForeignLoadTiff"};

// Starts libvips once, in whichever thread gets here first. Every loader is blocked but the
// photo formats': ImageMagick, PDF, SVG, FITS, MATLAB, OpenSlide, the raw and matrix loaders and
// the rest never see a player's file, whatever its first bytes. The cache is off: each photo is
// opened once, and a cache would keep its decoded tiles after it went.
bool startVips() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    if (vips_init("pomelyn") != 0) {
      vips_error_clear();
      return;
    }
    // libvips tells of each damaged tile of a broken file as a warning of its log domain,
    // a dozen lines for one truncated JPEG; what counts is that the load fails, which the
    // caller reports once. They go to GLib's debug log (G_MESSAGES_DEBUG=VIPS shows them),
    // not to standard error; its criticals, which mean a fault, still reach it.
    g_log_set_handler(
        "VIPS",
        static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
        [](const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
          g_log_default_handler(domain, G_LOG_LEVEL_DEBUG, message, nullptr);
        },
        nullptr);
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* loader : kOpenLoaders) vips_operation_block_set(loader, FALSE);
    vips_cache_set_max(0);
    vips_cache_set_max_mem(0);
    vips_cache_set_max_files(0);
    started = true;
  });
  return started;
}

// A VipsImage reference, dropped with the object.
struct ImageUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, ImageUnref>;

// Takes the result of one libvips call: its output image, or nothing (its error cleared) when
// the call failed. `out` is read once the call has set it (a reference: arguments are
// evaluated in no set order).
Image take(int status, VipsImage*& out) {
  if (status != 0) {
    if (out != nullptr) g_object_unref(out);
    out = nullptr;
    vips_error_clear();
    return nullptr;
  }
  return Image(std::exchange(out, nullptr));
}

// The libvips loader of a format; BMP has none here.
using Loader = int (*)(const char* filename, VipsImage** out, ...);
Loader loaderOf(PhotoFormat format) {
  static const std::pair<PhotoFormat, Loader> loaders[] = {
      {PhotoFormat::kJpeg, vips_jpegload}, {PhotoFormat::kPng, vips_pngload},
      {PhotoFormat::kGif, vips_gifload},   {PhotoFormat::kWebp, vips_webpload},
      {PhotoFormat::kAvif, vips_heifload}, {PhotoFormat::kHeif, vips_heifload},
      {PhotoFormat::kJxl, vips_jxlload},   {PhotoFormat::kTiff, vips_tiffload},
  };
  for (const auto& [known, load] : loaders) {
    if (known == format) return load;
  }
  return nullptr;
}

// The photo at `path` opened as `format` by its loader alone: its header, no pixels yet. Its
// pixels are read once, from top to bottom, and a damaged file fails rather than showing gaps.
Image headerOf(const std::string& path, PhotoFormat format) {
  const Loader load = loaderOf(format);
  if (load == nullptr) return nullptr;
  VipsImage* out = nullptr;
  return take(load(path.c_str(), &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                   VIPS_FAIL_ON_ERROR, nullptr),
              out);
}

// The first `size` bytes of the file at `path`, fewer when it is shorter.
std::string headBytes(const std::string& path, size_t size) {
  std::string head(size, '\0');
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  const ssize_t n = ::pread(fd.get(), head.data(), size, 0);
  head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return head;
}

int32_t littleEndian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  if (width == 2) return static_cast<int16_t>(value);
  return static_cast<int32_t>(value);
}

// A BMP's size from its DIB header: 16-bit fields in the old 12-byte header, 32-bit in the
// others, the height negative for rows stored top to bottom.
std::optional<PictureSize> bmpSize(const std::string& path) {
  const std::string head = headBytes(path, 26);
  if (head.size() < 26) return std::nullopt;
  const bool old = littleEndian(head, 14, 4) == 12;
  const int64_t width = littleEndian(head, 18, old ? 2 : 4);
  const int64_t height = littleEndian(head, old ? 20 : 22, old ? 2 : 4);
  if (width <= 0 || height == 0) return std::nullopt;
  return PictureSize{static_cast<uint64_t>(width), static_cast<uint64_t>(std::llabs(height))};
}

// A BMP decoded whole by GdkPixbuf's BMP decoder alone, as an image of packed rows.
Image bmpImage(const std::string& path) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", &error);
  if (loader == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  bool ok = fd.get() >= 0;
  std::vector<guchar> chunk(1 << 16);
  while (ok) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n == 0) break;
    ok = n > 0 && gdk_pixbuf_loader_write(loader, chunk.data(), static_cast<gsize>(n), &error);
  }
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  g_clear_error(&error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  Image image;
  if (pixbuf != nullptr && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int bands = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bands);
    std::vector<guint8> packed(row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      std::memcpy(packed.data() + row * static_cast<size_t>(y),
                  pixels + static_cast<size_t>(stride) * static_cast<size_t>(y), row);
    }
    g_object_unref(loader);
    loader = nullptr;
    image.reset(vips_image_new_from_memory_copy(packed.data(), packed.size(), width, height, bands,
                                                VIPS_FORMAT_UCHAR));
    vips_error_clear();
  }
  if (loader != nullptr) g_object_unref(loader);
  return image;
}

// Stops the evaluation of an image once its deadline has passed.
struct Deadline {
  std::chrono::steady_clock::time_point at;
};

void onEval(VipsImage* image, VipsProgress*, void* data) {
  if (std::chrono::steady_clock::now() > static_cast<Deadline*>(data)->at) {
    vips_image_set_kill(image, TRUE);
  }
}

// `in` as 8-bit sRGB without alpha, on `background`.
Image opaqueSrgb(VipsImage* in, uint32_t background) {
  VipsImage* out = nullptr;
  Image srgb = take(vips_colourspace(in, &out, VIPS_INTERPRETATION_sRGB, nullptr), out);
  if (!srgb) return nullptr;
  if (vips_image_hasalpha(srgb.get())) {
    const double rgb[] = {static_cast<double>(background >> 16 & 0xFF),
                          static_cast<double>(background >> 8 & 0xFF),
                          static_cast<double>(background & 0xFF)};
    VipsArrayDouble* colour = vips_array_double_new(rgb, 3);
    out = nullptr;
    srgb = take(vips_flatten(srgb.get(), &out, "background", colour, nullptr), out);
    vips_area_unref(VIPS_AREA(colour));
    if (!srgb) return nullptr;
  }
  out = nullptr;
  return take(vips_cast(srgb.get(), &out, VIPS_FORMAT_UCHAR, nullptr), out);
}

}  // namespace

std::optional<PictureSize> VipsDecoder::readSize(const std::string& path, PhotoFormat format) {
  if (format == PhotoFormat::kBmp) return bmpSize(path);
  if (!startVips()) return std::nullopt;
  const Image image = headerOf(path, format);
  if (!image) return std::nullopt;
  return PictureSize{static_cast<uint64_t>(vips_image_get_width(image.get())),
                     static_cast<uint64_t>(vips_image_get_height(image.get()))};
}

std::optional<PreparedPicture> VipsDecoder::prepare(const std::string& path, PhotoFormat format,
                                                    const PrepareOptions& options) {
  if (!startVips()) return std::nullopt;
  const int side = options.longSide;
  // The photo opened once, by its own loader (BMP: decoded whole by GdkPixbuf), to be read from
  // top to bottom.
  const Image source = format == PhotoFormat::kBmp ? bmpImage(path) : headerOf(path, format);
  if (!source) return std::nullopt;
  // An embedded colour profile is converted to sRGB; without one the pixels are taken as sRGB
  // already (a round trip through libvips's own sRGB profile would shift them).
  const char* exportProfile =
      vips_image_get_typeof(source.get(), VIPS_META_ICC_NAME) != 0 ? "srgb" : nullptr;
  // Shrink-on-load where the format has it (JPEG by 2, 4 or 8 as it decodes, WebP, the smaller
  // pages of a TIFF pyramid): libvips opens the file again at the smallest scale that still fills
  // the side. The other formats have none and are scaled from the picture as their loader gives
  // it, without a second look for the loader and a second parse of the file. Either way the
  // orientation tag is applied.
  const bool shrinksOnLoad =
      format == PhotoFormat::kJpeg || format == PhotoFormat::kWebp || format == PhotoFormat::kTiff;
  VipsImage* out = nullptr;
  const Image thumbnail =
      shrinksOnLoad
          ? take(vips_thumbnail(path.c_str(), &out, side, "height", side, "size", VIPS_SIZE_DOWN,
                                "export_profile", exportProfile, "intent", VIPS_INTENT_RELATIVE,
                                "fail_on", VIPS_FAIL_ON_ERROR, nullptr),
                 out)
          : take(vips_thumbnail_image(source.get(), &out, side, "height", side, "size",
                                      VIPS_SIZE_DOWN, "export_profile", exportProfile, "intent",
                                      VIPS_INTENT_RELATIVE, nullptr),
                 out);
  if (!thumbnail) return std::nullopt;
  const Image picture = opaqueSrgb(thumbnail.get(), options.background);
  if (!picture) return std::nullopt;

  Deadline deadline{std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(options.timeoutSeconds))};
  vips_image_set_progress(picture.get(), TRUE);
  g_signal_connect(picture.get(), "eval", G_CALLBACK(onEval), &deadline);
  void* buffer = nullptr;
  size_t length = 0;
  const int saved =
      vips_jpegsave_buffer(picture.get(), &buffer, &length, "Q", 90, "strip", TRUE, nullptr);
  g_signal_handlers_disconnect_by_data(picture.get(), &deadline);
  if (saved != 0) {
    vips_error_clear();
    g_free(buffer);
    return std::nullopt;
  }
  files::UniqueFd fd(::memfd_create("pomelyn-photo", MFD_CLOEXEC));
  const bool written = fd.get() >= 0 &&
                       files::writeAll(fd.get(), {static_cast<const char*>(buffer), length}) &&
                       ::lseek(fd.get(), 0, SEEK_SET) == 0;
  g_free(buffer);
  if (!written) return std::nullopt;
  PreparedPicture prepared;
  prepared.file = files::OpenFile{std::move(fd), length};
  prepared.mime = "image/jpeg";
  prepared.width = static_cast<uint32_t>(vips_image_get_width(picture.get()));
  prepared.height = static_cast<uint32_t>(vips_image_get_height(picture.get()));
  return prepared;
}

void VipsDecoder::warmUp() {
  startVips();
}

std::optional<std::string> VipsDecoder::digest(const std::string& path) {
  files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  std::vector<guchar> chunk(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    g_checksum_update(sum, chunk.data(), n);
  }
  std::optional<std::string> hex;
  if (ok) hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return hex;
}

}  // namespace pomelyn::vips
