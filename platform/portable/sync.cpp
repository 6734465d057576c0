/*
 * Backs Lock with a recursive mutex, so one thread may nest Enter calls, each needing its Leave.
 */
#include "platform/sync.h"

#include <mutex>

namespace vumara::platform {

struct Lock::Impl {
  std::recursive_mutex mutex;
};

Lock::Lock() : impl_(std::make_unique<Impl>()) {}
Lock::~Lock() = default;

void Lock::Enter() { impl_->mutex.lock(); }
void Lock::Leave() { impl_->mutex.unlock(); }

}  // namespace vumara::platform
