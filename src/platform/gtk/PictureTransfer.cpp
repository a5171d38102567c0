#include "platform/gtk/PictureTransfer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {
namespace {

// The picture types asked for, most faithful first. No vector type is ever asked for.
constexpr const char* kPictureTypes[] = {"image/png",  "image/jpeg", "image/webp", "image/avif",
                                         "image/heic", "image/heif", "image/jxl",  "image/tiff",
                                         "image/gif",  "image/bmp",  nullptr};
constexpr const char* kUriList = "text/uri-list";

bool offersPicture(GdkContentFormats* formats) {
  for (const char* const* type = kPictureTypes; *type != nullptr; ++type) {
    if (gdk_content_formats_contain_mime_type(formats, *type)) return true;
  }
  return false;
}

// What a read is for: the delegate it goes to, and the drop to finish (none for a paste).
struct Transfer {
  DesktopDelegate* delegate;
  GObjectPtr<GdkDrop> drop;
  std::string mime;

  void finish(bool ok) const {
    if (drop) gdk_drop_finish(drop.get(), ok ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0));
  }
};

// Hands what was read to the delegate: the local files of a URI list, or the picture's bytes
// in a file of its own.
void deliver(const Transfer& transfer, std::string_view bytes) {
  if (transfer.mime == kUriList) {
    const std::string text(bytes);
    GStrvPtr uris(g_uri_list_extract_uris(text.c_str()));
    std::vector<std::string> paths;
    for (char** uri = uris.get(); uri != nullptr && *uri != nullptr; ++uri) {
      GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
      if (path) paths.emplace_back(path.get());
    }
    if (!paths.empty()) transfer.delegate->application(paths);
    return;
  }
  files::UniqueFd fd(::memfd_create("pomelyn-picture", MFD_CLOEXEC));
  if (fd.get() < 0 || !files::writeAll(fd.get(), bytes) || ::lseek(fd.get(), 0, SEEK_SET) != 0) {
    return;
  }
  const bool pasted = !transfer.drop;
  transfer.delegate->pictureData(files::OpenFile{std::move(fd), bytes.size()},
                                 pasted ? "Pasted photo" : "Dropped photo");
}

// Reads `stream` to its end into memory, then delivers it.
void readAll(Transfer* transfer, GInputStream* stream) {
  auto out = GObjectPtr<GOutputStream>::adopt(g_memory_output_stream_new_resizable());
  GOutputStream* target = out.get();
  g_output_stream_splice_async(
      target, stream,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Transfer> transfer(static_cast<Transfer*>(data));
        guarded("picture read", [&] {
          GError* error = nullptr;
          const gssize size =
              g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
          g_clear_error(&error);
          if (size < 0) return transfer->finish(false);
          auto* memory = G_MEMORY_OUTPUT_STREAM(source);
          const std::string_view bytes(
              static_cast<const char*>(g_memory_output_stream_get_data(memory)),
              g_memory_output_stream_get_data_size(memory));
          transfer->finish(true);
          deliver(*transfer, bytes);
        });
        g_object_unref(source);
      },
      transfer);
  out.release();  // the splice's callback drops it
}

void onRead(Transfer* owned, GInputStream* stream, const char* mime, GError* error) {
  std::unique_ptr<Transfer> transfer(owned);
  const auto input = GObjectPtr<GInputStream>::adopt(stream);
  g_clear_error(&error);
  if (!input || mime == nullptr) return transfer->finish(false);
  transfer->mime = mime;
  readAll(transfer.release(), input.get());
}

// The types a drop or a paste is read as: a picture if one is offered, else a URI list.
const char* const* typesToRead(GdkContentFormats* formats) {
  static constexpr const char* uris[] = {kUriList, nullptr};
  if (offersPicture(formats)) return kPictureTypes;
  if (gdk_content_formats_contain_mime_type(formats, kUriList)) return uris;
  return nullptr;
}

// Ends the read of a paste or a drop; `finish` is the finish call of the read of `Source`.
template <typename Source, GInputStream* (*finish)(Source*, GAsyncResult*, const char**, GError**)>
void onReadDone(GObject* source, GAsyncResult* result, gpointer transfer) {
  guarded("paste or drop read", [&] {
    GError* error = nullptr;
    const char* mime = nullptr;
    GInputStream* stream = finish(reinterpret_cast<Source*>(source), result, &mime, &error);
    onRead(static_cast<Transfer*>(transfer), stream, mime, error);
  });
}

}  // namespace

bool pastePicture(GtkWidget* window, DesktopDelegate& delegate) {
  GdkClipboard* clipboard = gtk_widget_get_clipboard(window);
  const char* const* types = typesToRead(gdk_clipboard_get_formats(clipboard));
  if (types == nullptr) return false;
  auto* transfer = new Transfer{&delegate, {}, {}};
  gdk_clipboard_read_async(clipboard, const_cast<const char**>(types), G_PRIORITY_DEFAULT, nullptr,
                           onReadDone<GdkClipboard, gdk_clipboard_read_finish>, transfer);
  return true;
}

void acceptPictureDrops(GtkWidget* window, DesktopDelegate& delegate) {
  GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
  for (const char* const* type = kPictureTypes; *type != nullptr; ++type) {
    gdk_content_formats_builder_add_mime_type(builder, *type);
  }
  gdk_content_formats_builder_add_mime_type(builder, kUriList);
  GtkDropTargetAsync* target = gtk_drop_target_async_new(
      gdk_content_formats_builder_free_to_formats(builder), GDK_ACTION_COPY);
  // Before the web view's own target: the page never reads a dropped file itself.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  g_signal_connect(
      target, "drop",
      G_CALLBACK(+[](GtkDropTargetAsync*, GdkDrop* drop, double, double,
                     gpointer data) -> gboolean {
        return guarded("drop", FALSE, [&]() -> gboolean {
          const char* const* types = typesToRead(gdk_drop_get_formats(drop));
          if (types == nullptr) return FALSE;
          auto* transfer =
              new Transfer{static_cast<DesktopDelegate*>(data), GObjectPtr<GdkDrop>::ref(drop), {}};
          gdk_drop_read_async(drop, const_cast<const char**>(types), G_PRIORITY_DEFAULT, nullptr,
                              onReadDone<GdkDrop, gdk_drop_read_finish>, transfer);
          return TRUE;
        });
      }),
      &delegate);
  gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(target));
}

}  // namespace pomelyn::gtk
