#include "FakePlatform.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace pomelyn::fake {

void FakeClock::after(double seconds, std::function<void()> task) {
  tasks.push_back({wall + seconds, nextSeq++, std::move(task)});
}

void FakeClock::afterInBackground(double seconds, std::function<void()> task) {
  backgroundDue.push_back(wall + seconds - start);
  tasks.push_back({wall + seconds, nextSeq++, std::move(task)});
}

void FakeClock::runBackground() {
  while (!background.empty()) {
    Work next = std::move(background.front());
    background.erase(background.begin());
    next.work();
    next.done();
  }
}

void FakeClock::advance(double seconds) {
  const double until = wall + seconds;
  for (;;) {
    auto next = std::min_element(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    if (next == tasks.end() || next->due > until) break;
    Task task = std::move(*next);
    tasks.erase(next);
    wall = std::max(wall, task.due);
    task.fn();
  }
  wall = until;
}

void FakeWebView::load(const std::string& url, double timeoutSeconds) {
  loads.emplace_back(url, timeoutSeconds);
  currentUrl = url;
}

void FakeWebView::callAsync(const std::string& body,
                            std::vector<std::pair<std::string, std::string>> args,
                            std::function<void(bool ok)> completion) {
  asyncCalls.push_back({body, std::move(args), std::move(completion)});
}

std::optional<std::string> FakeDesktop::mimeTypeForFileName(const std::string& fileName) const {
  auto dot = fileName.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string ext = fileName.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  auto it = mimeByExtension.find(ext);
  if (it == mimeByExtension.end()) return std::nullopt;
  return it->second;
}

bool FakeDesktop::knowsMimeType(const std::string& mimeType) const {
  return std::any_of(mimeByExtension.begin(), mimeByExtension.end(),
                     [&](const auto& entry) { return entry.second == mimeType; });
}

void FakeDesktop::writeStdout(std::string_view bytes) {
  out.append(bytes);
  outWrites.push_back(bytes.size());
}

void FakeDesktop::writeStderr(std::string_view bytes) {
  err.append(bytes);
}

void FakeDesktop::immediateExit(int code, std::string_view line) {
  err.append(line);
  immediateExits.push_back(code);
}

void FakeDesktop::createWindow(const WindowConfig& config, WebView&) {
  window = config;
}

void FakeDesktop::chooseFile(const FileChooserRequest& request,
                             std::function<void(std::optional<std::string>)> completion) {
  choosers.push_back({request, std::move(completion)});
}

Reply ReplyProbe::reply() {
  return [this](std::optional<PageValue> v, std::optional<std::string> e) {
    ++calls;
    value = std::move(v);
    error = std::move(e);
  };
}

namespace {
std::string makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pomelyn-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}
}  // namespace

ScopedUmask::ScopedUmask(unsigned mask) : before(::umask(static_cast<mode_t>(mask))) {}

ScopedUmask::~ScopedUmask() {
  ::umask(static_cast<mode_t>(before));
}

int modeOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

TempDir::TempDir() : path(makeTempDir()) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

}  // namespace pomelyn::fake
