/*
 * Puts time, background work and the desktop under the test's control. Timed tasks, foreground and
 * background alike, share one list that advance() runs on the calling thread, while work given to
 * inBackground() waits in a separate list for runBackground(), so a test often needs both calls.
 * Web view and desktop calls leave records in public fields, and completions are kept for the test
 * to call. Photo answers come from scripts keyed by path; the umask and folder helpers act on the
 * real process and file system.
 */
#include "FakePlatform.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Kept relative to start and not removed once the task has run: with wall 5 seconds past start,
  // a delay of 1 records 6.
  backgroundDue.push_back(wall + seconds - start);
  tasks.push_back({wall + seconds, nextSeq++, std::move(task)});
}

void FakeClock::runBackground() {
  while (!background.empty()) {
    // Taken out of the list before it runs, because work or done may call inBackground(), and
    // growing the vector would invalidate a reference into it.
    Work next = std::move(background.front());
    background.erase(background.begin());
    next.work();
    next.done();
  }
}

void FakeClock::advance(double seconds) {
  const double until = wall + seconds;
  for (;;) {
    // Searched afresh on each pass, since a task may schedule others that fall due before those
    // already waiting.
    auto next = std::min_element(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    if (next == tasks.end() || next->due > until) break;
    Task task = std::move(*next);
    tasks.erase(next);
    // A task sees its own due time as now(). Advancing by 5 from 10, a task due at 12 that calls
    // after(2) adds one due at 14, which still runs before the clock stops at 15. The max keeps an
    // overdue task from turning time back.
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
  // Taking unsigned char matters: tolower is undefined for negative values, which bytes of
  // non-ASCII names can be.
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
  // Unlike a real exit this returns, so the caller's next statements still run in a test.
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
  // The reply holds a pointer to this probe, which must stay in place until the last call.
  return [this](std::optional<PageValue> v, std::optional<std::string> e) {
    ++calls;
    value = std::move(v);
    error = std::move(e);
  };
}

namespace {
std::string makeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pomelyn-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in the string's own buffer.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}
}  // namespace

// umask returns the old mask as it sets the new one. The mask belongs to the whole process, so
// nested objects must end in reverse order.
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
  // A test may have taken away the folder's permissions; without them its entries could not be
  // removed. The error codes keep the destructor from throwing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path, ignored);
}

std::optional<PictureSize> FakePhotoDecoder::readSize(const std::string& path, PhotoFormat) {
  auto found = scripts.find(path);
  if (found == scripts.end()) return std::nullopt;
  return found->second.size;
}

std::optional<PreparedPicture> FakePhotoDecoder::prepare(const std::string& path, PhotoFormat,
                                                         const PrepareOptions& options) {
  // Recorded before the script is looked up, so refused requests count too.
  prepared.push_back(path);
  lastOptions = options;
  auto found = scripts.find(path);
  if (found == scripts.end() || !found->second.decodes || !found->second.size) return std::nullopt;
  const std::string bytes = "prepared " + path;
  files::UniqueFd fd(::memfd_create("fake-photo", MFD_CLOEXEC));
  // Writing leaves the offset at the end; without the rewind a reader would get no bytes.
  if (fd.get() < 0 || !files::writeAll(fd.get(), bytes) || ::lseek(fd.get(), 0, SEEK_SET) != 0) {
    return std::nullopt;
  }
  PreparedPicture picture;
  picture.file = files::OpenFile{std::move(fd), bytes.size()};
  picture.mime = "image/jpeg";
  const PictureSize size = *found->second.size;
  // Scales down only: 4000x3000 with a long side of 1000 gives 0.25, so 1000x750, while 800x600
  // keeps its size. Fractions are cut off.
  const double k =
      std::min(1.0, options.longSide / static_cast<double>(std::max(size.width, size.height)));
  picture.width = static_cast<uint32_t>(static_cast<double>(size.width) * k);
  picture.height = static_cast<uint32_t>(static_cast<double>(size.height) * k);
  return picture;
}

std::optional<std::string> FakePhotoDecoder::digest(const std::string& path) {
  auto found = scripts.find(path);
  if (found == scripts.end() || found->second.digest.empty()) return std::nullopt;
  return found->second.digest;
}

}  // namespace pomelyn::fake
