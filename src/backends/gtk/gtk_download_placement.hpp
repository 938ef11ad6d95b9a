#pragma once
// Where a kept download goes. The engine writes it, through paths, into a working
// folder made for it alone below the shell's profile folder, where no one but the user
// can rename or replace anything on the way: a working folder in the download folder
// itself could be moved away and its name made a link while the engine works, and the
// engine would write or remove its files through that link. The finished file then
// moves into the user's download folder under the first free name, renamed (or, from
// another file system, copied into a file made new) without replacing or following
// anything there. A download folder whose names others may rename (group or world
// writable without the sticky bit) is refused: the download is cancelled, with one
// line on standard error.

#include <webkit2/webkit2.h>

#include <filesystem>

namespace kestav::platform::gtk {

// Takes `download` from the engine's question of its destination to its place; working
// folders are made in `workingRoot`.
void placeDownload(WebKitDownload* download, const std::filesystem::path& workingRoot);

// Once per process, on a thread of its own: removes the working folders shells killed
// mid-download left in `workingRoot` and, where earlier versions of the shell made
// them, in the download folder.
void sweepLeftBehindOnce(const std::filesystem::path& workingRoot);

}  // namespace kestav::platform::gtk
