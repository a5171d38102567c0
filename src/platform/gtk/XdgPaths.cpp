#include "platform/gtk/XdgPaths.h"

#include <sys/utsname.h>

#include "base/Files.h"
#include "platform/gtk/Handles.h"

namespace pomelyn::gtk {
namespace {

// Absolute value of an environment variable, or nothing when it is unset, empty or relative.
// Read each time: GLib's g_get_user_*_dir caches the first answer for the whole process.
std::optional<std::string> absoluteEnv(const char* name) {
  const char* value = g_getenv(name);
  // An empty value fails the same test, as its first character is the terminator.
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// "/home/ann//" becomes "/home/ann", while "/" alone is kept, so the root never turns into an
// empty path.
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<std::string> findResourceDir() {
  std::string path = expectedResourceDir();
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return std::nullopt;
  return path;
}

std::string expectedResourceDir() {
  const auto exe = files::realPath("/proc/self/exe");
  // Without the executable's path the result is relative, so it depends on the working directory.
  if (!exe) return "../share/pomelyn";
  GCharPtr dir(g_path_get_dirname(exe->c_str()));
  // Resolved by text alone, so the folder need not exist: "/usr/bin" gives "/usr/share/pomelyn".
  GCharPtr path(g_canonicalize_filename("../share/pomelyn", dir.get()));
  return path.get();
}

std::string windowStateFile() {
  std::string base = absoluteEnv("XDG_STATE_HOME")
                         .value_or(withoutTrailingSlash(g_get_home_dir()) + "/.local/state");
  return withoutTrailingSlash(base) + "/Pomelyn/window.ini";
}

std::string osVersionText(const std::optional<std::string>& prettyName,
                          const std::string& release) {
  const std::string kernel = release.empty() ? "Linux" : "Linux " + release;
  if (!prettyName || prettyName->empty()) return kernel;
  return *prettyName + ", " + kernel;
}

bool loadKeyFile(GKeyFile* file, const std::string& path, GKeyFileFlags flags) {
  const std::optional<std::string> bytes = files::readWholeFile(path);
  // False both when the file can't be read and when its text doesn't parse; the parser runs only
  // if there are bytes.
  return bytes && g_key_file_load_from_data(file, bytes->data(), bytes->size(), flags, nullptr);
}

std::string homeFolder() {
  return withoutTrailingSlash(g_get_home_dir());
}

std::string tmpFolder() {
  return withoutTrailingSlash(g_get_tmp_dir());
}

std::string dataHomeFolder() {
  return withoutTrailingSlash(
      absoluteEnv("XDG_DATA_HOME").value_or(homeFolder() + "/.local/share"));
}

namespace {

// The engine's folder of the program's name in `base`, as it names it; nothing without a name.
// The engine reads `base` through GLib, which keeps the first answer for the whole process.
std::optional<std::string> engineFolderIn(const char* base) {
  const char* program = g_get_prgname();
  if (!program || !*program) return std::nullopt;
  GCharPtr path(g_build_filename(base, program, nullptr));
  return std::string(path.get());
}

}  // namespace

std::optional<std::string> engineDataFolder() {
  return engineFolderIn(g_get_user_data_dir());
}

std::optional<std::string> engineCacheFolder() {
  return engineFolderIn(g_get_user_cache_dir());
}

std::optional<std::string> bundleVersionIn(const std::string& resourceDir) {
  auto file = RefPtr<GKeyFile>::adopt(g_key_file_new());
  if (!loadKeyFile(file.get(), resourceDir + "/bundle.ini", G_KEY_FILE_NONE)) return std::nullopt;
  GCharPtr version(g_key_file_get_string(file.get(), "Bundle", "ShortVersion", nullptr));
  // Null when the group or the key is missing; an empty value is still returned as a version.
  if (!version) return std::nullopt;
  return std::string(version.get());
}

std::string systemVersionText() {
  GCharPtr pretty(g_get_os_info(G_OS_INFO_KEY_PRETTY_NAME));
  struct utsname names {};
  // If uname fails, the empty release makes osVersionText say plain "Linux".
  const std::string release = uname(&names) == 0 ? names.release : "";
  return osVersionText(pretty ? std::optional<std::string>(pretty.get()) : std::nullopt, release);
}

}  // namespace pomelyn::gtk
