// Linux: the jobs are moved by the user's transfer worker, a program of the
// platform layer that the library looks for where it is installed.
#include "cli/transfer.h"
#include "platform/posix/transfer/worker.h"

namespace Kestrow::Cli {

std::string MissingTransferWorker() {
    if (Posix::Transfer::FindWorker()) return {};
    std::string places;
    for (const auto& place : Posix::Transfer::WorkerPlaces()) {
        places += (places.empty() ? "" : " or ") + place;
    }
    return places.empty() ? "its transfer worker cannot be looked for"
                          : "no transfer worker at " + places;
}

}  // namespace Kestrow::Cli
