// The user's private folders: the temporary folder when TEMP and TMP are not
// set (private to the user, as it is on Windows, never a folder that others
// can write), and the folder where the layer keeps the user's lasting state.
#pragma once

#include <optional>
#include <string>

namespace Kestrow::Posix {

// $XDG_RUNTIME_DIR/kestrow when the runtime folder is the user's own and
// private, else $XDG_CACHE_HOME/kestrow/temp (by default
// ~/.cache/kestrow/temp); made with mode 0700 when missing, and used only
// when it is a folder (not a link) that the user owns and no one else may
// write. Nothing when no such folder can be had.
std::optional<std::string> PrivateTemporaryFolder();

// $XDG_STATE_HOME/kestrow (by default ~/.local/state/kestrow), made with mode
// 0700 when missing, on the same terms as the temporary folder.
std::optional<std::string> PrivateStateFolder();

// Whether the folder is the user's own: a real folder, not a link, owned by
// the effective user and writable by no one else.
bool IsPrivateFolder(const std::string& folder);

}  // namespace Kestrow::Posix
