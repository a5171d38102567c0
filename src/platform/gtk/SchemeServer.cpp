#include "platform/gtk/SchemeServer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <variant>

#include "base/Once.h"
#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {
namespace {

constexpr const char* schemeName = "pomelyn";
constexpr const char* handlerKey = "pomelyn-scheme-handler";

void failRequest(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(g_quark_from_static_string(SchemeFailure::domain),
                                      SchemeFailure::code, "The requested file does not exist.");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The body of a scheme response: a file's bytes, read where GIO runs the reads of a stream that
// cannot be polled, on its worker threads, so that the main loop never waits on the disk.
//
// Workaround for WebKitGTK 2.50: a scheme request reads its stream 8 KiB at a time as fast as
// the reads complete and queues each piece for the web process with no flow control, so a file
// larger than the web process takes in at once piles up in the app (a 1 GiB file: 40 to 190 MB
// queued). Every 128 KiB a read therefore waits, on its worker thread, while the app is more
// than kBacklogBudget above its resident size when the stream began, until the web process has
// taken half of that. Memory that stays up for other reasons is taken as the new start after
// kBacklogPatience. Can go once WebKit waits for the web process before reading on.
struct FileStream {
  GInputStream parent;
  int fd;
  long startKiB;  // resident size when the stream began, or when the wait gave up
  unsigned reads;
};
struct FileStreamClass {
  GInputStreamClass parent;
};

G_DEFINE_TYPE(FileStream, file_stream, G_TYPE_INPUT_STREAM)

constexpr long kBacklogBudget = 24 << 10;  // KiB
constexpr gint64 kBacklogPatience = 5 * G_USEC_PER_SEC;

// This process's resident size in KiB, or -1 when /proc does not say.
long residentKiB() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[128] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  long size = 0, resident = 0;
  if (n <= 0 || std::sscanf(text, "%ld %ld", &size, &resident) != 2) return -1;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void waitForBacklog(FileStream* self, GCancellable* cancellable) {
  long now = residentKiB();
  if (now < 0 || now <= self->startKiB + kBacklogBudget) return;
  const gint64 since = g_get_monotonic_time();
  while (now > self->startKiB + kBacklogBudget / 2 && !g_cancellable_is_cancelled(cancellable)) {
    if (g_get_monotonic_time() - since > kBacklogPatience) {
      self->startKiB = now;
      return;
    }
    g_usleep(2000);
    now = residentKiB();
  }
}

gssize fileStreamRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                      GError** error) {
  auto* self = reinterpret_cast<FileStream*>(stream);
  if (self->reads++ % 16 == 0) waitForBacklog(self, cancellable);
  for (;;) {
    const ssize_t n = ::read(self->fd, buffer, count);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    const int code = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
    return -1;
  }
}

gboolean fileStreamClose(GInputStream* stream, GCancellable*, GError**) {
  auto* self = reinterpret_cast<FileStream*>(stream);
  if (self->fd >= 0) ::close(self->fd);
  self->fd = -1;
  return TRUE;
}

void file_stream_class_init(FileStreamClass* type) {
  G_INPUT_STREAM_CLASS(type)->read_fn = fileStreamRead;
  G_INPUT_STREAM_CLASS(type)->close_fn = fileStreamClose;
  G_OBJECT_CLASS(type)->finalize = [](GObject* object) {
    fileStreamClose(G_INPUT_STREAM(object), nullptr, nullptr);
    G_OBJECT_CLASS(file_stream_parent_class)->finalize(object);
  };
}

void file_stream_init(FileStream* self) {
  self->fd = -1;
}

// A stream that owns `fd` and closes it.
GInputStream* fileStreamNew(files::UniqueFd fd) {
  auto* self = static_cast<FileStream*>(g_object_new(file_stream_get_type(), nullptr));
  self->fd = fd.release();
  self->startKiB = residentKiB();
  return G_INPUT_STREAM(self);
}

// Delivers one scheme answer, its body streamed from the open file (see FileStream).
void respond(WebKitURISchemeRequest* request, SchemeAnswer answer) {
  auto* response = std::get_if<SchemeResponse>(&answer);
  if (!response) return failRequest(request);
  const auto length = static_cast<gint64>(response->body.size);
  auto stream = GObjectPtr<GInputStream>::adopt(fileStreamNew(std::move(response->body.fd)));
  auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response->status), nullptr);
  auto headers =
      RefPtr<SoupMessageHeaders>::adopt(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  for (const auto& [name, value] : response->headers) {
    soup_message_headers_append(headers.get(), name.c_str(), value.c_str());
  }
  if (auto type = response->headers.find("Content-Type"); type != response->headers.end()) {
    webkit_uri_scheme_response_set_content_type(reply.get(), type->second.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

// Hands every pomelyn:// request to the scheme handler of the view that asked. Answered once:
// by the handler, or with "no such file" if the handler lets go of it unanswered.
void onSchemeRequest(WebKitURISchemeRequest* request) noexcept {
  guarded("scheme request", [&] {
    const Once<SchemeAnswer> once(
        [request = GObjectPtr<WebKitURISchemeRequest>::ref(request)](SchemeAnswer answer) {
          respond(request.get(), std::move(answer));
        },
        SchemeFailure{});
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* handler =
        view ? static_cast<SchemeHandler*>(g_object_get_data(G_OBJECT(view), handlerKey)) : nullptr;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!handler || !uri) return;
    handler->start(uri, [once](SchemeAnswer answer) {
      guarded("scheme answer", [&] { once(std::move(answer)); });
    });
  });
}

}  // namespace

void registerScheme(WebKitWebContext* context) {
  static bool done = false;
  if (done) return;
  done = true;
  webkit_web_context_register_uri_scheme(
      context, schemeName,
      [](WebKitURISchemeRequest* request, gpointer) { onSchemeRequest(request); }, nullptr,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, schemeName);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, schemeName);
}

void setSchemeHandler(WebKitWebView* view, SchemeHandler* handler) {
  g_object_set_data(G_OBJECT(view), handlerKey, handler);
}

}  // namespace pomelyn::gtk
