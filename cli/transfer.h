// kestrow transfer ...: background download jobs, through the library (start,
// clean) and, for a person at the terminal, through the platform's service
// itself (list, complete).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <kestrow/ManagedLocale.h>

namespace Kestrow::Cli {

using Arguments = std::vector<std::string_view>;

int StartTransfer(ManagedLocale& locale, const Arguments& arguments);
int CleanTransfers(ManagedLocale& locale, const Arguments& arguments);
int ListTransfers(ManagedLocale& locale, const Arguments& arguments);
int CompleteTransfers(ManagedLocale& locale, const Arguments& arguments);

// Per platform (transfer_posix.cpp, transfer_win32.cpp): the service's
// program that is missing, so that no job can be resumed, and where it was
// looked for; empty when nothing is missing.
std::string MissingTransferWorker();

}  // namespace Kestrow::Cli
