#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Desktop.h"
#include "platform/WebHost.h"

namespace pomelyn {

// The application's display name.
inline constexpr const char* appName = "Pomelyn";

// The photo MIME types offered by the photo picker, built once at start: png, jpeg, heic, tiff,
// gif, bmp, and webp only when the type database knows it.
const std::vector<std::string>& imageTypes();
std::vector<std::string> buildImageTypes(const Desktop& desktop);
void setImageTypes(std::vector<std::string> types);

// The one application delegate: launch, navigation, quit, menu, page messages and photos.
// Everything runs on the main thread.
class AppDelegate : public WebViewDelegate {
 public:
  explicit AppDelegate(Platform& platform) : platform(platform) {}

  // Launch (once, when the platform has finished launching).
  void applicationDidFinishLaunching();
  static std::string versionScript(const std::string& version);

  // Menu bar and About.
  static std::vector<Menu> buildMenu();
  void menuCmd(const std::optional<std::string>& word);
  static std::string menuScript(const std::string& word);
  void showAbout();
  static std::string credits();

  // Quit. Every quit request (Quit item, closing the window, SIGINT/SIGTERM/SIGHUP) comes here.
  // Answers true when the application may end now; otherwise the delegate ends it later itself
  // through Desktop::terminate, exactly once.
  bool applicationShouldTerminate();
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
  static const char* const flushScript;
  static constexpr double flushSeconds = 1.5;

  // Navigation and page lifecycle.
  bool decidePolicy(const std::optional<std::string>& url) override;
  void didFinishNavigation() override;
  void didFailNavigation(const std::string& description) override;
  void webContentProcessDidTerminate() override;

  // Page messages.
  void userContentController(PageValue body, Reply reply) override;

  // Photos opened with the application, and the page's file input.
  void application(const std::vector<std::string>& paths);
  void openPicture(const std::string& path);
  // Reads the file and hands it to the page; false when it could not be read.
  bool send(const std::string& path);
  void runOpenPanel(
      std::function<void(std::optional<std::vector<std::string>>)> completion) override;
  static const char* const pickerTitle;

  bool window = false;  // the main window exists
  WebView* web = nullptr;
  bool ready = false;
  std::vector<std::string> pending;

 private:
  Platform& platform;
  bool quitting = false;  // a quit request is waiting for the page's flush
};

}  // namespace pomelyn
