#pragma once

#include <gtk/gtk.h>

#include "platform/Desktop.h"

namespace pomelyn::gtk {

// Pictures pasted or dropped on the main window, handed to the delegate: files (a file
// manager's list, a browser's file URL) as files to open, picture data (a browser's image, a
// copied picture) as a file of its own. Only local files are taken from a list of URLs; nothing
// is fetched from the network. The data is read off the main loop's critical path (GIO's
// asynchronous reads); it is not looked at here: the photo intake checks it as any photo.

// When the clipboard of `window` holds a picture or files, reads it and hands it to `delegate`
// (which must outlive the read) and returns true; false when it holds neither, for an ordinary
// paste.
bool pastePicture(GtkWidget* window, DesktopDelegate& delegate);

// Makes `window` take drops of pictures and files before the web view inside it does.
void acceptPictureDrops(GtkWidget* window, DesktopDelegate& delegate);

}  // namespace pomelyn::gtk
