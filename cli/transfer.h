// kestrow transfer ...: background download jobs, through the library (start,
// clean by name) and, for a person at the terminal, through the platform's
// service itself (list, complete, clean by id).
#pragma once

#include <string>

#include <kestrow/ManagedLocale.h>
#include "cli/command_line.h"

namespace Kestrow::Cli {

int StartTransfer(ManagedLocale& locale, const Invocation& invocation);
int CleanTransfers(ManagedLocale& locale, const Invocation& invocation);
int ListTransfers(ManagedLocale& locale, const Invocation& invocation);
int CompleteTransfers(ManagedLocale& locale, const Invocation& invocation);
int WaitForTransfers(ManagedLocale& locale, const Invocation& invocation);

// Per platform (transfer_posix.cpp, transfer_win32.cpp): the service's
// program that is missing, so that no job can be resumed, and where it was
// looked for; empty when nothing is missing.
std::string MissingTransferWorker();

}  // namespace Kestrow::Cli
