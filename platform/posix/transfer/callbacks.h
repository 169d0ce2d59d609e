// The callbacks that this process has registered for jobs
// (IBackgroundCopyJob::SetNotifyInterface), and the thread of the layer's
// that calls them. The thread sleeps until a change to the jobs wakes it
// (inotify on the store's changes file, which every change writes), reads
// the jobs that it watches and tells each callback what its notify flags ask
// for. A job names the process that holds its callback, so that its worker
// leaves the notification to that process while it lives; another process
// that registers a callback takes the job's notifications from this one.
#pragma once

#include <functional>
#include <memory>

#include "platform/posix/transfer/store.h"

namespace Kestrow::Posix::Transfer {

// Makes the job object that a callback is given (released once it returns).
using MakeJob = std::function<IBackgroundCopyJob*()>;

// Registers the callback for the job, in place of the one before; null
// unregisters it.
HRESULT RegisterCallback(const std::shared_ptr<Store>& store, const GUID& id,
                         IBackgroundCopyCallback* callback, MakeJob make);
// The callback that this process has registered for the job, with a
// reference for the caller; null when there is none.
IBackgroundCopyCallback* RegisteredCallback(const GUID& id);

}  // namespace Kestrow::Posix::Transfer
