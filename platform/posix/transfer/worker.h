// The user's transfer worker: a process of its own, detached from the
// process that starts it, that moves the user's jobs and ends once no job is
// left to move. A lock file in the user's state folder keeps it one per user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace Kestrow::Posix::Transfer {

// Beside the database; the worker writes its process id into it.
constexpr const char* kWorkerLockName = "worker.lock";

// Where the worker program is looked for, in order: the file that
// KESTROW_TRANSFER_WORKER names; else kestrow-transfer-worker in the folder
// of the file that holds the library (the shared library, or the program
// that it is linked into), then where an install puts it relative to that
// folder (libexec/kestrow beside the installed libraries or programs).
std::vector<std::string> WorkerPlaces();
// The first of those places that holds a file; nothing when none does.
std::optional<std::string> FindWorker();

// Makes sure that the worker of the jobs in the folder runs: starts it
// unless it runs already; ERROR_FILE_NOT_FOUND when there is no worker
// program to start.
HRESULT StartWorker(const std::string& folder);

struct JobRecord;
class Store;

// Moves the job's files once, as the worker does with each job it takes, and
// records what became of the job; the store's error when it could not record
// it. (In the worker program, and the fuzz target of a server's answers.)
HRESULT MoveJob(Store& store, const JobRecord& job);

// The worker program's work (in the worker program only): moves the jobs in
// the folder until none is left to move, unless another worker holds the
// lock. Its exit status.
int ServeJobs(const std::string& folder);

}  // namespace Kestrow::Posix::Transfer
