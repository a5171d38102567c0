#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/PageValue.h"
#include "platform/Scheme.h"

namespace pomelyn {

// The answer to one page message: (value, nothing) on success or (nothing, error text) on
// failure. It must be called exactly once, possibly later, on the main thread.
using Reply = std::function<void(std::optional<PageValue> value, std::optional<std::string> error)>;

// A picture of the web view's content as the engine delivered it.
class Picture {
 public:
  virtual ~Picture() = default;
  // The picture as the bytes of a PNG file, or nothing when it cannot be encoded.
  virtual std::optional<std::string> png() const = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

// One user script, injected at document start into the main frame only.
struct UserScript {
  std::string source;
};

struct WebViewConfig {
  SchemeHandler* scheme = nullptr;      // answers pomelyn://; outlives the view
  std::vector<UserScript> userScripts;  // run in this order, before any page script
  bool ephemeralData = false;           // website data that does not outlive the run
  // The GL at hand is drawn on the CPU (llvmpipe and the like): the engine then paints the page
  // on the CPU too, instead of through that GL.
  bool softwareGl = false;
};

// What the web view reports. Every callback comes on the main thread.
class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;

  // A message posted to the "pomelyn" handler. `reply` must be called exactly once.
  virtual void userContentController(PageValue body, Reply reply) = 0;

  // Whether the view may follow a navigation (any frame, any kind, new windows included) to
  // `url`; nothing when the action has no URL. `userStarted`: the user's own click or key
  // press started it, not a page script or the load of a frame. Answered synchronously.
  virtual bool decidePolicy(const std::optional<std::string>& url, bool userStarted) = 0;

  // A page replaced the one before in the main frame (the first page too): what was handed to
  // the page before is void.
  virtual void didCommitNavigation() = 0;

  // The main frame's load finished.
  virtual void didFinishNavigation() = 0;

  // A load failed, before or after it was committed; `description` is the engine's text.
  virtual void didFailNavigation(const std::string& description) = 0;

  // The web content process ended (crash, kill, memory pressure).
  virtual void webContentProcessDidTerminate() = 0;

  // The page's file input asks for files. `completion` must be called exactly once: with the
  // chosen paths, or with nothing when no file was chosen.
  virtual void runOpenPanel(
      std::function<void(std::optional<std::vector<std::string>>)> completion) = 0;
};

// The one web view. All calls on the main thread. The host owns it; the core keeps plain
// pointers, and the view lives until the process ends.
class WebView {
 public:
  virtual ~WebView() = default;

  // Starts loading `url` with the default cache policy; a load that takes longer than
  // `timeoutSeconds` fails through `didFailNavigation`.
  virtual void load(const std::string& url, double timeoutSeconds) = 0;
  virtual void reload() = 0;
  // The current URL, or nothing before the first load.
  virtual std::optional<std::string> url() const = 0;

  // Runs `script` in the page's main frame; nothing is awaited or reported.
  virtual void evaluate(const std::string& script) = 0;

  // Runs `body` as the body of an async function in the page's main frame, whose parameters
  // are the names of `args` (all texts, passed as values, never spliced into the source).
  // `completion`, when given, is called exactly once, after any awaited promise settles, with
  // true on a result and false on an error.
  virtual void callAsync(const std::string& body,
                         std::vector<std::pair<std::string, std::string>> args,
                         std::function<void(bool ok)> completion) = 0;

  // Asks for a picture of the visible content after pending screen updates. `done` is called
  // at most once, with a picture or with an error text (either may be missing); it may never be
  // called.
  virtual void snapshot(
      std::function<void(std::shared_ptr<Picture> picture, std::optional<std::string> error)>
          done) = 0;

  // The view's size in points; 0 x 0 when it has none.
  virtual Size bounds() const = 0;
  // Device pixels per point of the window showing the view; 0 when it is in no window.
  virtual double scale() const = 0;
};

}  // namespace pomelyn
