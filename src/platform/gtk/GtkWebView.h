#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/WebHost.h"
#include "platform/gtk/Handles.h"
#include "platform/gtk/PageMessages.h"

namespace pomelyn::gtk {

// A snapshot as WebKit delivered it.
class TexturePicture : public Picture {
 public:
  explicit TexturePicture(GObjectPtr<GdkTexture> texture) : texture(std::move(texture)) {}
  std::optional<std::string> png() const override;

 private:
  GObjectPtr<GdkTexture> texture;
};

class GtkWebView : public WebView {
 public:
  GtkWebView(const WebViewConfig& config, WebViewDelegate& delegate);
  ~GtkWebView() override;
  GtkWebView(const GtkWebView&) = delete;
  GtkWebView& operator=(const GtkWebView&) = delete;

  void load(const std::string& url, double timeoutSeconds) override;
  void reload() override;
  std::optional<std::string> url() const override;
  void evaluate(const std::string& script) override;
  void callAsync(const std::string& body, std::vector<std::pair<std::string, std::string>> args,
                 std::function<void(bool ok)> completion) override;
  void snapshot(
      std::function<void(std::shared_ptr<Picture> picture, std::optional<std::string> error)> done)
      override;
  Size bounds() const override;
  double scale() const override;

  // The GTK widget, for the window to show.
  GtkWidget* widget() const { return GTK_WIDGET(view.get()); }
  // Runs one of WebKit's editing commands ("Copy", "Paste", "SelectAll").
  void editingCommand(const char* command);

 private:
  gboolean onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) noexcept;
  void onLoadChanged(WebKitLoadEvent event) noexcept;
  gboolean onLoadFailed(WebKitLoadEvent event, const char* uri, GError* error) noexcept;
  void onProcessTerminated(WebKitWebProcessTerminationReason reason) noexcept;
  gboolean onRunFileChooser(WebKitFileChooserRequest* request) noexcept;
  gboolean onScriptMessage(JSCValue* value, WebKitScriptMessageReply* reply) noexcept;
  void stopLoadTimer();

  // Signal thunks: GLib passes the emitter first, which these ignore.
  gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* d,
                        WebKitPolicyDecisionType t) noexcept {
    return onDecidePolicy(d, t);
  }
  void loadChanged(WebKitWebView*, WebKitLoadEvent e) noexcept { onLoadChanged(e); }
  gboolean loadFailed(WebKitWebView*, WebKitLoadEvent e, char* uri, GError* err) noexcept {
    return onLoadFailed(e, uri, err);
  }
  void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason r) noexcept {
    onProcessTerminated(r);
  }
  gboolean runFileChooser(WebKitWebView*, WebKitFileChooserRequest* r) noexcept {
    return onRunFileChooser(r);
  }
  gboolean scriptMessage(WebKitUserContentManager*, JSCValue* v,
                         WebKitScriptMessageReply* r) noexcept {
    return onScriptMessage(v, r);
  }

  SchemeHandler* const scheme;  // answers this view's pomelyn:// requests
  WebViewDelegate& delegate;
  MessageInbox inbox;
  GObjectPtr<WebKitUserContentManager> content;
  GObjectPtr<WebKitWebView> view;
  // Cancelled when the view goes, so no engine completion reaches a dead view.
  GObjectPtr<GCancellable> cancellable;
  guint loadTimer = 0;
  bool timedOut = false;
  bool currentLoadFailed = false;  // the current load has failed: its FINISHED is no success
  std::vector<SignalConnection> connections;
};

// Makes the web views, all on WebKit's default context, where the "pomelyn" scheme is
// registered once.
class GtkWebHost : public WebHost {
 public:
  WebView& createWebView(const WebViewConfig& config, WebViewDelegate& delegate) override;
  // The view behind `view` when this host made it, else null.
  GtkWebView* find(const WebView& view) const;

 private:
  std::vector<std::unique_ptr<GtkWebView>> views;
};

}  // namespace pomelyn::gtk
