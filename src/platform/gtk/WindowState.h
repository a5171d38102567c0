#pragma once

#include <optional>
#include <string>

namespace pomelyn::gtk {

// The size and state of the main window as kept between runs.
struct WindowState {
  int width = 0;  // the window's default size; 0 when none is kept
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
};

// A width and a height in logical pixels.
struct Extent {
  int width = 0;
  int height = 0;
};

// `wanted`, made no larger than `room` each way but never smaller than `minimum` there; a way
// whose room is 0 or less (not known) keeps what is wanted.
Extent fitWithin(Extent wanted, Extent minimum, Extent room);

// Reads group `group` of the key file at `path`; nothing when the file, the group or a usable
// size is missing.
std::optional<WindowState> loadWindowState(const std::string& path, const std::string& group);
// Writes the state into group `group`, keeping other groups, atomically. The file is the user's
// alone (0600) whatever the umask, and so is its folder, made or made private here.
bool saveWindowState(const std::string& path, const std::string& group, const WindowState& state);

}  // namespace pomelyn::gtk
