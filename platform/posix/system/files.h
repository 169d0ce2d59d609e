// Files that the POSIX layer stores for its callers.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace Kestrow::Posix {

struct Place;

// A new, empty file of the caller's beside the place's name, open for
// writing, with the mode given less the umask: its name in the place's
// folder goes to temporary. It is made with O_EXCL under a name of its own,
// so that nothing that someone else put there is opened or followed. -1 with
// errno when none can be made.
int MakeFileBeside(const Place& place, mode_t mode, std::string& temporary);

// Gives the new file (open as fd) the mode of the file that it is to replace
// and, under root, its owner, where the file system keeps them.
void KeepModeAndOwner(int fd, const struct stat& replaced);

// Flushes the folder, so that a rename in it reaches the disk.
void FlushFolder(const Place& place);

// Puts bytes in the file at path, in place of what it held: they are written
// to a new file beside it, flushed to the disk and renamed over it, so that a
// crash or a full disk leaves the old file or the new one and never a part of
// either. The new file keeps the mode of the one it replaces (and under root
// its owner); a file that is new gets the given mode, less the umask. The
// path is reached only through folders and links of the caller's or root's
// (see trusted_paths.h), and a link in its last name's place is replaced,
// never written through. ERROR_SUCCESS, or the Windows error of the step
// that failed, and then nothing has changed.
DWORD ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace Kestrow::Posix
