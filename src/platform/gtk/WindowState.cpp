/*
 * Keeps a window's size and its maximized and fullscreen flags in one group of a key file, and
 * fits a size to the space there is. Loading and saving use the same four keys, so a change to one
 * must be matched in the other. The fitting is plain arithmetic that touches no file.
 */
#include "platform/gtk/WindowState.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/Files.h"
#include "base/Folders.h"
#include "platform/gtk/Handles.h"
#include "platform/gtk/XdgPaths.h"

namespace pomelyn::gtk {

// Empty when the file cannot be loaded or lacks the group; a group with an unusable size still
// gives a state, with its flags.
std::optional<WindowState> loadWindowState(const std::string& path, const std::string& group) {
  auto file = RefPtr<GKeyFile>::adopt(g_key_file_new());
  if (!loadKeyFile(file.get(), path, G_KEY_FILE_NONE)) return std::nullopt;
  if (!g_key_file_has_group(file.get(), group.c_str())) return std::nullopt;
  WindowState state;
  GErrorHolder error;
  const int width = g_key_file_get_integer(file.get(), group.c_str(), "width", error.out());
  // Noted before the same holder takes the outcome for the height.
  const bool widthOk = !error;
  const int height = g_key_file_get_integer(file.get(), group.c_str(), "height", error.out());
  // Both sides count or neither does: 1200 by 0 leaves both at their defaults.
  if (widthOk && !error && width > 0 && height > 0 && width <= 32767 && height <= 32767) {
    state.width = width;
    state.height = height;
  }
  // A missing or malformed flag reads as false.
  state.maximized = g_key_file_get_boolean(file.get(), group.c_str(), "maximized", nullptr);
  state.fullscreen = g_key_file_get_boolean(file.get(), group.c_str(), "fullscreen", nullptr);
  return state;
}

bool saveWindowState(const std::string& path, const std::string& group, const WindowState& state) {
  auto file = RefPtr<GKeyFile>::adopt(g_key_file_new());
  // The result is ignored so that a first save, with no file yet, goes through; groups that were
  // loaded are written back with this one.
  loadKeyFile(file.get(), path, G_KEY_FILE_KEEP_COMMENTS);
  g_key_file_set_integer(file.get(), group.c_str(), "width", state.width);
  g_key_file_set_integer(file.get(), group.c_str(), "height", state.height);
  g_key_file_set_boolean(file.get(), group.c_str(), "maximized", state.maximized);
  g_key_file_set_boolean(file.get(), group.c_str(), "fullscreen", state.fullscreen);
  gsize length = 0;
  GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  GCharPtr name(g_path_get_basename(path.c_str()));
  // The folder is the app's own ($XDG_STATE_HOME/Pomelyn): private, as is the file.
  if (!text || !files::makePrivateFolder(folder.get(), folder.get()).ok()) return false;
  const std::string_view parts[] = {std::string_view(text.get(), length)};
  // Appended in turn: "." + std::string(...) inserts at the front, where GCC 12 at -O3 sees an
  // overlapping copy that is not there (-Wrestrict).
  std::string tempPrefix(".");
  tempPrefix.append(name.get()).append(".tmp-");
  return files::writeAtomically(folder.get(), name.get(), parts, tempPrefix, files::privateFileMode)
      .ok();
}

Extent fitWithin(Extent wanted, Extent minimum, Extent room) {
  const auto fit = [](int want, int least, int space) {
    // The minimum wins over the room: wanting 1200 with at least 400 gives 1000 in a space of
    // 1000, but 400 in 300. A space of 0 or less leaves 1200 as it is.
    return space > 0 ? std::max(least, std::min(want, space)) : want;
  };
  return {fit(wanted.width, minimum.width, room.width),
          fit(wanted.height, minimum.height, room.height)};
}

}  // namespace pomelyn::gtk
