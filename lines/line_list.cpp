#include "lines/line_list.h"

#include <algorithm>
#include <memory>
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
  // Unsigned subtraction survives the counter's wrap: now 5 with stamp 0xFFFFFFFB gives 10 ms.
  const int32_t elapsed = static_cast<int32_t>(now - tickStamp);
  // A fall leaves tickStamp alone, so once the hold is over the tick drops on every pass: -10,
  // -11, -12. With level -20, a tick of -19.5 falls to -20.5, then is lifted to -20 and held
  // afresh.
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
  count_.store(0);
  blocks_.clear();
}

bool CMyLineList::SetLineCount(int32_t n) {
  if (n < 0 || n > kMaxLineCount) return false;
  platform::LockGuard guard(lock_);
  const int32_t before = Count();
  const size_t blocks = (static_cast<size_t>(n) + kBlockLines - 1) / kBlockLines;
  try {
    if (failAllocations.load()) throw std::bad_alloc();
    // Every block first: a list that cannot grow whole keeps its count (a
    // block taken on the way stays for the next growth).
    blocks_.reserve(std::max(blocks, blocks_.size()));
    while (blocks_.size() < blocks) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
      blocks_.push_back(std::make_unique_for_overwrite<LineState[]>(kBlockLines));
#else
      // libc++ 13 (the web build's) lacks it; this is what it does.
      blocks_.push_back(std::unique_ptr<LineState[]>(new LineState[kBlockLines]));
#endif
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The lines the count adds start new, whatever a block held before.
  static const LineState kNewLines[kBlockLines] = {};
  ForEachRun(before, n, [](LineState* first, int32_t count) { std::copy_n(kNewLines, count, first); });
  count_.store(n);
  return true;
}

void CMyLineList::ResetLevels() {
  const platform::Clock& clock = TimerClock();
  ForEachRun(0, Count(), [&clock](LineState* first, int32_t count) {
    for (LineState* line = first; line != first + count; ++line) line->SetLevel(kLevelFloor, clock);
  });
}

// Reaches existing lines only; lines added later start with the default 1000 ms.
void CMyLineList::SetHoldTime(int32_t ms) {
  platform::LockGuard guard(lock_);
  ForEachRun(0, Count(), [ms](LineState* first, int32_t count) {
    for (LineState* line = first; line != first + count; ++line) line->holdTime = ms;
  });
}

// Also starts an idle timer, even after EnableTicks(0).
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
  ForEachRun(0, Count(), [&clock](LineState* first, int32_t count) {
    for (LineState* line = first; line != first + count; ++line) line->UpdateTick(clock);
  });
}

// The flag is shared by all lists and fails even a shrink.
void CMyLineList::FailAllocationsForTesting(bool fail) { failAllocations.store(fail); }

}  // namespace vumara
