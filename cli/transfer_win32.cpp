// Windows: the system's own service moves the jobs, with no program of ours.
#include "cli/transfer.h"

namespace Kestrow::Cli {

std::string MissingTransferWorker() { return {}; }

}  // namespace Kestrow::Cli
