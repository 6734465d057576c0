// The message-dispatching wait of the Windows platform: waits for a handle
// while the calling thread keeps answering its window messages and the
// messages other threads send to it.
#pragma once

#include <functional>

#include "platform/automation.h"

namespace vumara::platform::win32 {

// Waits until `handle` is signalled, dispatching the calling thread's
// messages meanwhile: MsgWaitForMultipleObjects on the handle for all input,
// then every waiting message is taken with GetMessageW or GetMessageA
// (after the kind of its window), translated and dispatched, and the handle
// is tested after each. A WM_QUIT met on the way is taken out of the queue
// and posted again once the wait is over, so the host's loop still sees it.
// Returns when the handle is signalled, or when the wait itself fails.
void WaitForHandleDispatching(HANDLE handle);

// Dispatches messages until `done()` holds; `done` is tested before the
// first wait and after each message and each wake-up. `wake` is an event
// the caller may set to make the wait re-test `done`.
void WaitUntilDispatching(HANDLE wake, const std::function<bool()>& done);

// When the module is freed: destroys the calling thread's dispatcher window,
// forgets every thread's, and unregisters the dispatcher class.
void ReleaseDispatchers();

}  // namespace vumara::platform::win32
