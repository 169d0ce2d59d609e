// What a job tells its owner when it has transferred or failed: its notify
// command line, run by whichever process claims it, or the callback of the
// process that registered one (callbacks.h), which takes its place while
// that process lives.
#pragma once

#include <cstdint>
#include <string>

#include "platform/posix/transfer/store.h"

namespace Kestrow::Posix::Transfer {

// The calling process, as a job names the holder of its callback: its id and
// its start time, so that a later process that gets the same id is not
// taken for it.
const std::string& ThisProcess();
// Whether the process so named still runs.
bool ProcessLives(const std::string& process);

// Claims the job's notify command line (see Store::ClaimNotification) and
// runs it as Windows' service does: the program with the parameter text as
// its command line, split by Windows' rules. holderLives tells whether the
// process that holds the job's callback lives, which then tells its owner.
void Notify(Store& store, std::int64_t job,
            const std::function<bool(const std::string&)>& holderLives = ProcessLives);

}  // namespace Kestrow::Posix::Transfer
