// Local files as the sources of downloads (file URLs), opened by the worker
// itself: only a regular file is read, never a FIFO or a device, which would
// hold the worker for good, and no name is followed through a symbolic link
// that someone else made (a link planted in a shared folder could name a
// file that only the user may read).
#pragma once

#include <string>

#include "platform/platform.h"

namespace Kestrow::Posix::Transfer {

// The regular file at the absolute path, open for reading (the caller closes
// fd); else the error of the remote file: ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND when it is not there, E_ACCESSDENIED when it may not
// be read, is no regular file or is reached through a symbolic link that
// neither the user nor root owns.
HRESULT OpenLocalFile(const std::string& path, int& fd);

}  // namespace Kestrow::Posix::Transfer
