#include "platform/sync.h"

#include "platform/automation.h"

namespace vumara::platform {

// A critical section: re-entrant for its owner, cheap when uncontended.
struct Lock::Impl {
  CRITICAL_SECTION section;
};

Lock::Lock() : impl_(std::make_unique<Impl>()) { InitializeCriticalSection(&impl_->section); }
Lock::~Lock() { DeleteCriticalSection(&impl_->section); }

void Lock::Enter() { EnterCriticalSection(&impl_->section); }
void Lock::Leave() { LeaveCriticalSection(&impl_->section); }

}  // namespace vumara::platform
