#include "lines/line_list.h"

#include <algorithm>
#include <new>

namespace vumara {
namespace {
std::atomic<bool> failAllocations{false};
}

void LineState::SetLevel(float value, const platform::Clock& clock) {
  level = value;
  if (level > tick) {
    tick = level;
    tickStamp = clock.TickCount();
  }
}

void LineState::UpdateTick(const platform::Clock& clock) {
  const uint32_t now = clock.TickCount();
  const int32_t elapsed = static_cast<int32_t>(now - tickStamp);
  if (elapsed >= holdTime) tick = static_cast<float>(static_cast<double>(tick) - 1.0);
  if (level > tick) {
    tick = level;
    tickStamp = clock.TickCount();
  }
}

CMyLineList::CMyLineList(platform::Clock& clock) : CTimer<CMyLineList>(clock) {}

CMyLineList::~CMyLineList() {
  // The tick worker goes first: it walks the records freed below.
  Stop();
  platform::LockGuard guard(lock_);
  lines_.clear();
  count_.store(0);
}

bool CMyLineList::SetLineCount(int32_t n) {
  if (n < 0 || n > kMaxLineCount) return false;
  platform::LockGuard guard(lock_);
  const size_t wanted = static_cast<size_t>(n);
  const size_t before = lines_.size();
  try {
    if (failAllocations.load()) throw std::bad_alloc();
    while (lines_.size() < wanted) lines_.emplace_back();
  } catch (const std::bad_alloc&) {
    // A list that cannot grow whole stays as it was.
    lines_.resize(before);
    return false;
  }
  if (wanted < lines_.size()) lines_.resize(wanted);
  count_.store(n);
  return true;
}

void CMyLineList::ResetLevels() {
  const platform::Clock& clock = TimerClock();
  for (LineState& line : lines_) line.SetLevel(kLevelFloor, clock);
}

void CMyLineList::SetHoldTime(int32_t ms) {
  platform::LockGuard guard(lock_);
  for (LineState& line : lines_) line.holdTime = ms;
}

HRESULT CMyLineList::SetTickPeriod(int32_t ms) {
  tickPeriod_.store(ms);
  return Start(static_cast<uint32_t>(ms));
}

void CMyLineList::EnableTicks(int32_t on) {
  if (on != 0) {
    Start(static_cast<uint32_t>(tickPeriod_.load()));
  } else {
    Stop();
  }
}

void CMyLineList::OnTimer() {
  platform::LockGuard guard(lock_);
  const platform::Clock& clock = TimerClock();
  for (LineState& line : lines_) line.UpdateTick(clock);
}

void CMyLineList::FailAllocationsForTesting(bool fail) { failAllocations.store(fail); }

}  // namespace vumara
