#pragma once
// Whether the file system can give a file a copy that shares its data on disk (a reflink, FICLONE).
// Asked by making an unnamed file (O_TMPFILE) beside the file and cloning into it: nothing is left
// on disk and no data is read. Blocks briefly on the file system; any thread.
#include <string>

namespace ostrilan::platform::Reflink {

// True when a clone of the file at `path` can be made in its folder.
bool works(const std::string& path);
// True when the file system of `folder` can clone a file: an unnamed file with one block of data is
// cloned into another, both gone when closed.
bool worksInFolder(const std::string& folder);

} // namespace ostrilan::platform::Reflink
