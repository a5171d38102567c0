#include "platform/gtk/GtkWebHost.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <variant>

namespace pomelyn::gtk {
namespace {

constexpr const char* schemeName = "pomelyn";
constexpr const char* handlerName = "pomelyn";
constexpr const char* viewKey = "pomelyn-view";

// Workaround for WebKitGTK 2.50: a message body that the web process cannot serialize (a
// function, a symbol, nesting too deep for the serializer) is dropped without a word, and the
// promise that postMessage returned never settles. Cloning the body first with the same
// serializer turns that case into a rejected promise. Can go once postMessage rejects such
// bodies itself.
constexpr const char* settleUnsendableScript = R"js((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.pomelyn;
  if (!handler) return;
  const prototype = Object.getPrototypeOf(handler);
  const post = prototype.postMessage;
  Object.defineProperty(prototype, 'postMessage', {
    configurable: true, writable: true,
    value: function postMessage(body) {
      try {
        structuredClone(body);
      } catch (error) {
        return Promise.reject(error);
      }
      return post.call(this, body);
    },
  });
})();)js";

// Depth of the deepest array or object in a JSON text, counted without parsing.
int jsonDepth(const char* text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (const char* p = text; *p; ++p) {
    if (inString) {
      if (*p == '\\' && p[1])
        ++p;
      else if (*p == '"')
        inString = false;
    } else if (*p == '"') {
      inString = true;
    } else if (*p == '[' || *p == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (*p == ']' || *p == '}') {
      --depth;
    }
  }
  return deepest;
}

GtkWebView* viewOf(WebKitWebView* view) {
  return view ? static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), viewKey)) : nullptr;
}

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

// One pomelyn:// request, answered once: by the scheme handler, or with "no such file" if the
// handler lets go of it unanswered.
class PendingScheme {
 public:
  explicit PendingScheme(WebKitURISchemeRequest* request)
      : request(GObjectPtr<WebKitURISchemeRequest>::ref(request)) {}
  PendingScheme(const PendingScheme&) = delete;
  PendingScheme& operator=(const PendingScheme&) = delete;
  ~PendingScheme() {
    if (!answered) failRequest(request.get());
  }

  void answer(SchemeAnswer answer) {
    if (std::exchange(answered, true)) return;
    respond(request.get(), std::move(answer));
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request;
  bool answered = false;
};

// Hands every pomelyn:// request to the scheme handler of the view that asked.
void onSchemeRequest(WebKitURISchemeRequest* request) noexcept {
  auto pending = std::make_shared<PendingScheme>(request);
  guarded("scheme request", [&] {
    GtkWebView* owner = viewOf(webkit_uri_scheme_request_get_web_view(request));
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!owner || !owner->scheme || !uri) return;
    owner->scheme->start(uri, [pending](SchemeAnswer answer) {
      guarded("scheme answer", [&] { pending->answer(std::move(answer)); });
    });
  });
}

void registerSchemeOnce(WebKitWebContext* context) {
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

// The page's reply promise for one message. Answered once: by the core's Reply, or, if the
// core lets go of the Reply without calling it, by the destructor with an error, so that no
// promise in the page waits forever.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply(RefPtr<WebKitScriptMessageReply>::ref(reply)),
        context(GObjectPtr<JSCContext>::ref(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (!answered) webkit_script_message_reply_return_error_message(reply.get(), "no reply");
  }

  void answer(const std::optional<PageValue>& value, const std::optional<std::string>& error) {
    if (answered) return;
    answered = true;
    if (error && !value) {
      webkit_script_message_reply_return_error_message(reply.get(), error->c_str());
      return;
    }
    const std::string json = replyJson(value.value_or(PageValue()));
    auto result = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context.get(), json.c_str()));
    if (!result) {
      jsc_context_clear_exception(context.get());
      webkit_script_message_reply_return_error_message(reply.get(), "bad reply");
      return;
    }
    webkit_script_message_reply_return_value(reply.get(), result.get());
  }

 private:
  RefPtr<WebKitScriptMessageReply> reply;
  GObjectPtr<JSCContext> context;
  bool answered = false;
};

// The page's file input: answered once, with files or with a cancel; a completion the core
// drops unanswered cancels.
class PendingChooser {
 public:
  explicit PendingChooser(WebKitFileChooserRequest* request)
      : request(GObjectPtr<WebKitFileChooserRequest>::ref(request)) {}
  PendingChooser(const PendingChooser&) = delete;
  PendingChooser& operator=(const PendingChooser&) = delete;
  ~PendingChooser() { answer(std::nullopt); }

  void answer(const std::optional<std::vector<std::string>>& paths) {
    if (answered) return;
    answered = true;
    if (!paths || paths->empty()) {
      webkit_file_chooser_request_cancel(request.get());
      return;
    }
    std::vector<const char*> list;
    for (const auto& path : *paths) list.push_back(path.c_str());
    list.push_back(nullptr);
    webkit_file_chooser_request_select_files(request.get(), list.data());
  }

 private:
  GObjectPtr<WebKitFileChooserRequest> request;
  bool answered = false;
};

}  // namespace

PageValue pageValueFromJson(const char* json) {
  if (!json || jsonDepth(json) > maxMessageDepth) return PageValue();
  PageValue value = PageValue::parse(json, nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? PageValue() : value;
}

std::string replyJson(const PageValue& value) {
  return value.dump(-1, ' ', false, PageValue::error_handler_t::replace);
}

std::optional<std::string> TexturePicture::png() const {
  if (!texture) return std::nullopt;
  auto bytes = RefPtr<GBytes>::adopt(gdk_texture_save_to_png_bytes(texture.get()));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data ? data : "", size);
}

GtkWebView::GtkWebView(const WebViewConfig& config, WebViewDelegate& delegate)
    : scheme(config.scheme),
      delegate(delegate),
      content(GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())),
      cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  WebKitWebContext* context = webkit_web_context_get_default();
  registerSchemeOnce(context);

  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handlerName,
                                                                         nullptr);
  auto workaround = RefPtr<WebKitUserScript>::adopt(
      webkit_user_script_new(settleUnsendableScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), workaround.get());
  for (const auto& script : config.userScripts) {
    auto user = RefPtr<WebKitUserScript>::adopt(
        webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), user.get());
  }

  auto session =
      config.ephemeralData
          ? GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral())
          : GObjectPtr<WebKitNetworkSession>::ref(webkit_network_session_get_default());
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_media_playback_requires_user_gesture(settings.get(), FALSE);
  webkit_settings_set_enable_webgl(settings.get(), TRUE);

  view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
      "network-session", session.get(), "settings", settings.get(), nullptr))));
  g_object_set_data(G_OBJECT(view.get()), viewKey, this);

  // The window's own background shows until the page paints.
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view.get(), &clear);
  webkit_web_view_set_zoom_level(view.get(), 1.0);
  // No magnification: the page lays itself out for the window, and a touchpad pinch must not
  // scale it. WebKit offers no setting for this, so its zoom gesture is switched off.
  auto controllers = GObjectPtr<GListModel>::adopt(gtk_widget_observe_controllers(widget()));
  for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
    auto controller = GObjectPtr<GtkEventController>::adopt(
        GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers.get(), i)));
    if (GTK_IS_GESTURE_ZOOM(controller.get())) {
      gtk_event_controller_set_propagation_phase(controller.get(), GTK_PHASE_NONE);
    }
  }

  WebKitWebView* v = view.get();
  connections.push_back(connect<&GtkWebView::decidePolicy>(v, "decide-policy", this));
  connections.push_back(connect<&GtkWebView::loadChanged>(v, "load-changed", this));
  connections.push_back(connect<&GtkWebView::loadFailed>(v, "load-failed", this));
  connections.push_back(connect<&GtkWebView::processTerminated>(v, "web-process-terminated", this));
  connections.push_back(connect<&GtkWebView::runFileChooser>(v, "run-file-chooser", this));
  connections.push_back(connect<&GtkWebView::scriptMessage>(
      content.get(), "script-message-with-reply-received::pomelyn", this));
}

GtkWebView::~GtkWebView() {
  stopLoadTimer();
  g_cancellable_cancel(cancellable.get());
  connections.clear();
  if (view) g_object_set_data(G_OBJECT(view.get()), viewKey, nullptr);
}

void GtkWebView::stopLoadTimer() {
  if (loadTimer != 0) g_source_remove(loadTimer);
  loadTimer = 0;
}

void GtkWebView::load(const std::string& url, double timeoutSeconds) {
  stopLoadTimer();
  timedOut = false;
  // WebKitGTK has no per-request time-out: a load that has not committed in time is stopped,
  // which ends it through load-failed.
  if (timeoutSeconds > 0) {
    const double ms = std::min(timeoutSeconds * 1000.0, static_cast<double>(G_MAXUINT));
    loadTimer = g_timeout_add(
        static_cast<guint>(ms),
        [](gpointer self) -> gboolean {
          auto* web = static_cast<GtkWebView*>(self);
          web->loadTimer = 0;
          web->timedOut = true;
          webkit_web_view_stop_loading(web->view.get());
          return G_SOURCE_REMOVE;
        },
        this);
  }
  auto request = GObjectPtr<WebKitURIRequest>::adopt(webkit_uri_request_new(url.c_str()));
  webkit_web_view_load_request(view.get(), request.get());
}

void GtkWebView::reload() {
  webkit_web_view_reload(view.get());
}

std::optional<std::string> GtkWebView::url() const {
  const char* uri = webkit_web_view_get_uri(view.get());
  if (!uri || !*uri) return std::nullopt;
  return std::string(uri);
}

void GtkWebView::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view.get(), script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebView::callAsync(const std::string& body,
                           std::vector<std::pair<std::string, std::string>> args,
                           std::function<void(bool ok)> completion) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  for (auto& [name, value] : args) {
    // A photo's base64 text can be tens of megabytes: the variant takes the string's buffer
    // (with its terminating NUL, which GVariant's string format expects) instead of a copy.
    auto* text = new std::string(std::move(value));
    auto bytes = RefPtr<GBytes>::adopt(g_bytes_new_with_free_func(
        text->c_str(), text->size() + 1, [](gpointer p) { delete static_cast<std::string*>(p); },
        text));
    g_variant_builder_add(&builder, "{sv}", name.c_str(),
                          g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes.get(), FALSE));
  }
  GVariant* arguments = g_variant_builder_end(&builder);

  // The completion owns only itself: it runs after the engine answers, also when this view is
  // gone (the cancellable then makes the answer an error), and never touches the view.
  auto* done = completion ? new std::function<void(bool)>(std::move(completion)) : nullptr;
  webkit_web_view_call_async_javascript_function(
      view.get(), body.data(), static_cast<gssize>(body.size()), arguments, nullptr, nullptr,
      cancellable.get(),
      done ? +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> fn(static_cast<std::function<void(bool)>*>(data));
        GErrorHolder error;
        auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, error.out()));
        const bool ok = !error;
        guarded("script completion", [&] { (*fn)(ok); });
      }
           : nullptr,
      done);
}

void GtkWebView::snapshot(
    std::function<void(std::shared_ptr<Picture>, std::optional<std::string>)> done) {
  using Done = std::function<void(std::shared_ptr<Picture>, std::optional<std::string>)>;
  webkit_web_view_get_snapshot(
      view.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> fn(static_cast<Done*>(data));
        GErrorHolder error;
        auto texture = GObjectPtr<GdkTexture>::adopt(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
        guarded("snapshot completion", [&] {
          if (texture) {
            (*fn)(std::make_shared<TexturePicture>(std::move(texture)), std::nullopt);
          } else {
            (*fn)(nullptr, std::string(error ? error.message() : "no picture"));
          }
        });
      },
      new Done(std::move(done)));
}

Size GtkWebView::bounds() const {
  return {static_cast<double>(gtk_widget_get_width(widget())),
          static_cast<double>(gtk_widget_get_height(widget()))};
}

double GtkWebView::scale() const {
  if (!gtk_widget_get_native(widget())) return 0;
  return gtk_widget_get_scale_factor(widget());
}

void GtkWebView::editingCommand(const char* command) {
  webkit_web_view_execute_editing_command(view.get(), command);
}

gboolean GtkWebView::onDecidePolicy(WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses keep WebKit's own decision
  }
  const bool allow = guarded("navigation policy", false, [&] {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return delegate.decidePolicy(uri && *uri ? std::optional<std::string>(uri) : std::nullopt);
  });
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkWebView::onLoadChanged(WebKitLoadEvent event) noexcept {
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) stopLoadTimer();
  if (event == WEBKIT_LOAD_FINISHED)
    guarded("load finished", [&] { delegate.didFinishNavigation(); });
}

gboolean GtkWebView::onLoadFailed(WebKitLoadEvent, const char*, GError* error) noexcept {
  stopLoadTimer();
  std::string description = error && error->message ? error->message : "";
  if (std::exchange(timedOut, false)) description = "The request timed out.";
  guarded("load failed", [&] { delegate.didFailNavigation(description); });
  return TRUE;  // no error page: the window keeps showing what it showed
}

void GtkWebView::onProcessTerminated(WebKitWebProcessTerminationReason) noexcept {
  stopLoadTimer();
  guarded("web process ended", [&] { delegate.webContentProcessDidTerminate(); });
}

gboolean GtkWebView::onRunFileChooser(WebKitFileChooserRequest* request) noexcept {
  auto pending = std::make_shared<PendingChooser>(request);
  guarded("file chooser", [&] {
    delegate.runOpenPanel(
        [pending](std::optional<std::vector<std::string>> paths) { pending->answer(paths); });
  });
  return TRUE;
}

gboolean GtkWebView::onScriptMessage(JSCValue* value, WebKitScriptMessageReply* reply) noexcept {
  JSCContext* context = jsc_value_get_context(value);
  auto pending = std::make_shared<PendingReply>(reply, context);
  guarded("page message", [&] {
    PageValue body;
    if (!jsc_value_is_undefined(value)) {
      GCharPtr json(jsc_value_to_json(value, 0));
      if (!json) jsc_context_clear_exception(context);
      body = pageValueFromJson(json.get());
    }
    delegate.userContentController(std::move(body), [pending](std::optional<PageValue> result,
                                                              std::optional<std::string> error) {
      pending->answer(result, error);
    });
  });
  return TRUE;
}

WebView& GtkWebHost::createWebView(const WebViewConfig& config, WebViewDelegate& delegate) {
  views.push_back(std::make_unique<GtkWebView>(config, delegate));
  return *views.back();
}

}  // namespace pomelyn::gtk
