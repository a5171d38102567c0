#pragma once

#include <glib.h>

#include <optional>
#include <string>

// Where things are on a Linux desktop, and how the system names itself.
namespace pomelyn::gtk {

// The resource folder the executable expects, whether or not it exists: the folder
// ../share/pomelyn beside the executable's own folder (symbolic links resolved).
std::string expectedResourceDir();
// expectedResourceDir() when it is a folder.
std::optional<std::string> findResourceDir();

// Loads the key file at `path` when it is a regular file. Read without blocking: a pipe or a
// device at that name (say, planted where a settings file belongs) is passed over, never
// waited on. False when nothing was loaded.
bool loadKeyFile(GKeyFile* file, const std::string& path, GKeyFileFlags flags);

// $XDG_STATE_HOME (absolute) or ~/.local/state, + "/Pomelyn/window.ini".
std::string windowStateFile();

// The user's home folder, the temporary folder and $XDG_DATA_HOME (absolute) or
// ~/.local/share, each without a trailing "/".
std::string homeFolder();
std::string tmpFolder();
std::string dataHomeFolder();

// The folders of the engine's default network session, named as the engine names them: its
// website data in $XDG_DATA_HOME/<program name> and its cache in $XDG_CACHE_HOME/<program name>.
// Nothing while the process has no program name.
std::optional<std::string> engineDataFolder();
std::optional<std::string> engineCacheFolder();

// The bundle's short version from `resourceDir`/bundle.ini; nothing when the file or its key is
// missing.
std::optional<std::string> bundleVersionIn(const std::string& resourceDir);

// osVersionText of this system: its PRETTY_NAME and the kernel's release.
std::string systemVersionText();

// "<PRETTY_NAME>, Linux <release>"; the name alone or "Linux <release>" when one is unknown.
std::string osVersionText(const std::optional<std::string>& prettyName, const std::string& release);

}  // namespace pomelyn::gtk
