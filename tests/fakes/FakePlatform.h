#pragma once

// A platform for unit tests: a clock that only moves when told, a desktop that records what
// the core asked of it, and a web view whose asynchronous answers (script completions,
// snapshots) the test delivers, delays or never delivers.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace pomelyn::fake {

class FakeClock : public Clock {
 public:
  double now() const override { return wall; }
  void after(double seconds, std::function<void()> task) override;
  void afterInBackground(double seconds, std::function<void()> task) override;
  // Held until runBackground().
  void inBackground(std::function<void()> work, std::function<void()> done) override {
    background.push_back({std::move(work), std::move(done)});
  }
  // Runs every held work, each followed by its completion, first given first, until none is
  // held (including those that completions give).
  void runBackground();
  size_t pendingBackground() const { return background.size(); }

  // Moves time forward, running every task that falls due, in due order (ties in the order
  // they were scheduled), including tasks scheduled by the tasks themselves.
  void advance(double seconds);
  // Tasks scheduled and not yet run.
  size_t pendingTasks() const { return tasks.size(); }
  // Due times (seconds from the clock's start) of background tasks ever scheduled.
  std::vector<double> backgroundDue;

  double wall = 1'700'000'000.0;  // 2023-11-14T22:13:20Z
  double start = 1'700'000'000.0;

 private:
  struct Task {
    double due;
    long seq;
    std::function<void()> fn;
  };
  std::vector<Task> tasks;
  long nextSeq = 0;
  struct Work {
    std::function<void()> work;
    std::function<void()> done;
  };
  std::vector<Work> background;
};

class FakePicture : public Picture {
 public:
  explicit FakePicture(std::optional<std::string> bytes) : bytes(std::move(bytes)) {}
  std::optional<std::string> png() const override { return bytes; }
  std::optional<std::string> bytes;
};

class FakeWebView : public WebView {
 public:
  struct AsyncCall {
    std::string body;
    std::vector<std::pair<std::string, std::string>> args;
    std::function<void(bool)> completion;
  };
  using SnapshotDone =
      std::function<void(std::shared_ptr<Picture>, std::optional<std::string> error)>;

  void load(const std::string& url, double timeoutSeconds) override;
  void reload() override { ++reloads; }
  std::optional<std::string> url() const override { return currentUrl; }
  void evaluate(const std::string& script) override { evaluated.push_back(script); }
  void callAsync(const std::string& body, std::vector<std::pair<std::string, std::string>> args,
                 std::function<void(bool ok)> completion) override;
  void snapshot(SnapshotDone done) override { snapshotRequests.push_back(std::move(done)); }
  Size bounds() const override { return size; }
  double scale() const override { return scaleFactor; }

  std::vector<std::pair<std::string, double>> loads;
  std::optional<std::string> currentUrl;
  int reloads = 0;
  std::vector<std::string> evaluated;
  std::vector<AsyncCall> asyncCalls;
  std::vector<SnapshotDone> snapshotRequests;
  Size size{1280, 800};
  double scaleFactor = 1;
};

class FakeDesktop : public Desktop {
 public:
  std::string homeDir() const override { return home; }
  std::string tmpDir() const override { return tmp; }
  std::string dataHome() const override { return data; }
  std::optional<std::string> resourceDir() const override { return resources; }
  std::optional<std::string> bundleVersion() const override { return version; }
  std::string osVersionText() const override { return os; }
  std::optional<std::string> glRenderer() const override { return renderer; }
  DesktopPrefs prefs() const override { return desktopPrefs; }
  std::optional<std::string> mimeTypeForFileName(const std::string& fileName) const override;
  bool knowsMimeType(const std::string& mimeType) const override;
  void systemLog(const std::string& text) override { systemLogLines.push_back(text); }
  void systemNote(const std::string& text) override { systemNotes.push_back(text); }
  void openExternal(const std::string& uri) override { opened.push_back(uri); }
  void inhibitIdle(const std::string& reason) override { inhibitReasons.push_back(reason); }
  void writeStdout(std::string_view bytes) override;
  void writeStderr(std::string_view bytes) override;
  void exit(int code) override { exits.push_back(code); }
  void immediateExit(int code, std::string_view line) override;
  void installMenuBar(const std::vector<Menu>& m) override { menus = m; }
  void createWindow(const WindowConfig& config, WebView& web) override;
  void present() override { ++presented; }
  void showAbout(const AboutInfo& info) override { abouts.push_back(info); }
  void showAlert(const Alert& alert, std::function<void()> dismissed) override {
    alerts.push_back({alert, std::move(dismissed)});
  }
  void chooseFile(const FileChooserRequest& request,
                  std::function<void(std::optional<std::string>)> completion) override;
  void terminate() override { ++terminations; }

  std::string home = "/home/player";
  std::string tmp = "/tmp";
  std::string data = "/home/player/.local/share";
  std::optional<std::string> resources = "/opt/pomelyn/share/pomelyn";
  std::optional<std::string> version = "1.4";
  std::string os = "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64";
  std::optional<std::string> renderer;
  DesktopPrefs desktopPrefs;
  // Extension (lower case, no dot) to MIME type; anything else is unknown.
  std::map<std::string, std::string> mimeByExtension{
      {"png", "image/png"},   {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"heic", "image/heic"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"bmp", "image/bmp"},
      {"webp", "image/webp"}, {"txt", "text/plain"}};

  std::vector<std::string> systemLogLines;
  std::vector<std::string> systemNotes;
  std::vector<std::string> opened;
  std::vector<std::string> inhibitReasons;
  std::string out;  // everything written to standard output
  std::string err;
  std::vector<size_t> outWrites;  // byte count of each stdout write
  std::vector<int> exits;
  std::vector<int> immediateExits;
  std::vector<Menu> menus;
  std::optional<WindowConfig> window;
  int presented = 0;
  std::vector<AboutInfo> abouts;
  struct ShownAlert {
    Alert alert;
    std::function<void()> dismissed;  // the test dismisses it
  };
  std::vector<ShownAlert> alerts;
  struct Chooser {
    FileChooserRequest request;
    std::function<void(std::optional<std::string>)> completion;
  };
  std::vector<Chooser> choosers;
  int terminations = 0;
};

class FakeWebHost : public WebHost {
 public:
  WebView& createWebView(const WebViewConfig& c, WebViewDelegate& d) override {
    config = c;
    delegate = &d;
    return view;
  }
  std::optional<WebViewConfig> config;
  WebViewDelegate* delegate = nullptr;
  FakeWebView view;
};

// Decodes nothing: answers from what the test set for each path. A path it was told nothing of
// has no readable header.
class FakePhotoDecoder : public PhotoDecoder {
 public:
  struct Script {
    std::optional<PictureSize> size;
    bool decodes = true;  // prepare() gives a picture
    std::string digest;   // empty: the digest of the path's bytes cannot be read
  };
  std::optional<PictureSize> readSize(const std::string& path, PhotoFormat format) override;
  std::optional<PreparedPicture> prepare(const std::string& path, PhotoFormat format,
                                         const PrepareOptions& options) override;
  std::optional<std::string> digest(const std::string& path) override;

  std::map<std::string, Script> scripts;  // by path
  std::vector<std::string> prepared;      // the paths prepare() was asked for, in order
  PrepareOptions lastOptions;
};

// Owns one of each, handed to the core as its platform.
class FakePlatform {
 public:
  FakePlatform() = default;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  FakeClock clock;
  FakeDesktop desktop;
  FakeWebHost webHost;
  FakePhotoDecoder photoDecoder;
  Platform platform{clock, desktop, webHost, photoDecoder};
};

// A Reply that records what it was called with; `calls` counts the calls.
struct ReplyProbe {
  int calls = 0;
  std::optional<PageValue> value;
  std::optional<std::string> error;
  Reply reply();
};

// Sets the process's umask for the object's life.
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned before;
};

// The permission bits of the file or folder at `path` (not following a link); -1 when missing.
int modeOf(const std::string& path);

// A fresh empty folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string path;
};

}  // namespace pomelyn::fake
