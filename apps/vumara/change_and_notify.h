// The one way the video encoder's threads change what another thread waits
// for.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vumara::app {

// Changes what another thread waits for, under the lock it waits with, and
// wakes the waiting threads once the lock is free.
template <class Change>
void ChangeAndNotify(std::mutex& mutex, std::condition_variable& changed, Change change) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    change();
  }
  changed.notify_all();
}

}  // namespace vumara::app
