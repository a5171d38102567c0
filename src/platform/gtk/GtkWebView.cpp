#include "platform/gtk/GtkWebView.h"

#include <algorithm>
#include <utility>

#include "base/Folders.h"
#include "base/Once.h"
#include "platform/gtk/PageMessages.h"
#include "platform/gtk/SchemeServer.h"
#include "platform/gtk/XdgPaths.h"

namespace pomelyn::gtk {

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
      inbox(delegate),
      content(GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())),
      cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  // On a GL drawn by the CPU (llvmpipe) the engine's GPU painting goes through that GL as well:
  // the first home screen then reached the screen 1.7 times later than with Skia's own CPU
  // painting (measured on the X screen). Read by each web process at its start, so set before
  // the first one; a value the user set is kept.
  if (config.softwareGl) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);

  WebKitWebContext* context = webkit_web_context_get_default();
  registerScheme(context);

  addMessageHandler(content.get());
  for (const auto& script : config.userScripts) {
    auto user = RefPtr<WebKitUserScript>::adopt(
        webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), user.get());
  }

  if (!config.ephemeralData) {
    // The engine makes its folders with whatever mode the umask leaves (0777 under umask 000,
    // where another user could replace its storage salt): they are the app's, so they are made
    // private first, and made private again where an earlier run left them open. The folders
    // the engine then makes inside are out of other users' reach. One that cannot be made here
    // cannot be made by the engine either.
    for (const std::optional<std::string>& folder : {engineDataFolder(), engineCacheFolder()}) {
      if (folder) (void)files::makePrivateFolder(*folder, *folder);
    }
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
  setSchemeHandler(view.get(), scheme);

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
  if (view) setSchemeHandler(view.get(), nullptr);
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
    const bool userStarted = action && webkit_navigation_action_is_user_gesture(action);
    return delegate.decidePolicy(uri && *uri ? std::optional<std::string>(uri) : std::nullopt,
                                 userStarted);
  });
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void GtkWebView::onLoadChanged(WebKitLoadEvent event) noexcept {
  if (event == WEBKIT_LOAD_STARTED) currentLoadFailed = false;
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) stopLoadTimer();
  if (event == WEBKIT_LOAD_COMMITTED) {
    guarded("load committed", [&] { delegate.didCommitNavigation(); });
  }
  // WebKit ends a failed load (the time-out's stop included) with FINISHED as well: that load
  // has been reported as failed, not finished.
  if (event == WEBKIT_LOAD_FINISHED && !std::exchange(currentLoadFailed, false))
    guarded("load finished", [&] { delegate.didFinishNavigation(); });
}

gboolean GtkWebView::onLoadFailed(WebKitLoadEvent, const char*, GError* error) noexcept {
  stopLoadTimer();
  currentLoadFailed = true;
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
  guarded("file chooser", [&] {
    // Answered once, with files or with a cancel; a completion the core drops unanswered
    // cancels.
    using Paths = std::optional<std::vector<std::string>>;
    const Once<Paths> once(
        [request = GObjectPtr<WebKitFileChooserRequest>::ref(request)](const Paths& paths) {
          if (!paths || paths->empty()) {
            webkit_file_chooser_request_cancel(request.get());
            return;
          }
          std::vector<const char*> list;
          for (const auto& path : *paths) list.push_back(path.c_str());
          list.push_back(nullptr);
          webkit_file_chooser_request_select_files(request.get(), list.data());
        },
        std::nullopt);
    delegate.runOpenPanel(once);
  });
  return TRUE;
}

gboolean GtkWebView::onScriptMessage(JSCValue* value, WebKitScriptMessageReply* reply) noexcept {
  inbox.receive(value, reply);
  return TRUE;
}

WebView& GtkWebHost::createWebView(const WebViewConfig& config, WebViewDelegate& delegate) {
  views.push_back(std::make_unique<GtkWebView>(config, delegate));
  return *views.back();
}

GtkWebView* GtkWebHost::find(const WebView& view) const {
  for (const auto& made : views) {
    if (made.get() == &view) return made.get();
  }
  return nullptr;
}

}  // namespace pomelyn::gtk
