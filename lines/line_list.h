// The line list: one LineState per line (bar) with its level and peak tick,
// the line-list lock that guards them, and the tick timer whose pass lets
// ticks fall once they have been held long enough.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/level.h"
#include "lines/timer.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace vumara {

// The state of one line. Every access holds the line-list lock.
struct LineState {
  int32_t holdTime = 1000;  // ms a risen tick is held before it falls
  float level = kLevelFloor;
  float tick = kLevelFloor;
  uint32_t tickStamp = 0;  // tick count when the tick last rose

  // Stores the level; a level strictly above the tick lifts and restamps it.
  void SetLevel(float value, const platform::Clock& clock);
  // One tick step: fall by 1 once the hold time has passed, then lift back
  // onto the level if the tick fell below it.
  void UpdateTick(const platform::Clock& clock);
};

class CMyLineList : public CTimer<CMyLineList> {
 public:
  // More lines than this cannot be shown on any screen; the bound keeps
  // memory small whatever a script writes to LineCount.
  static constexpr int32_t kMaxLineCount = 16384;

  explicit CMyLineList(platform::Clock& clock);
  ~CMyLineList();

  // Resizes the list, keeping the records (and state) of surviving lines.
  // Counts outside 0 .. kMaxLineCount, and allocation failures, leave the
  // list as it was; returns whether the list now has n lines.
  bool SetLineCount(int32_t n);

  // Unchecked; the caller holds the lock and keeps i below Count().
  LineState* GetLine(int32_t i) { return &blocks_[Block(i)][Slot(i)]; }
  const LineState* GetLine(int32_t i) const { return &blocks_[Block(i)][Slot(i)]; }

  // Every level to the floor; ticks stay. The caller holds the lock.
  void ResetLevels();

  void SetHoldTime(int32_t ms);
  HRESULT SetTickPeriod(int32_t ms);
  void EnableTicks(int32_t on);

  // The tick pass, run by the tick timer's worker each period.
  void OnTimer();

  int32_t Count() const { return count_.load(std::memory_order_relaxed); }
  int32_t TickPeriod() const { return tickPeriod_.load(std::memory_order_relaxed); }
  platform::Lock& LineListLock() { return lock_; }
  const platform::Clock& LineClock() const { return TimerClock(); }

  // Test seam: while set, every allocation of SetLineCount fails.
  static void FailAllocationsForTesting(bool fail);

 private:
  static constexpr int32_t kBlockLines = 1024;
  static size_t Block(int32_t i) { return static_cast<size_t>(i) / kBlockLines; }
  static size_t Slot(int32_t i) { return static_cast<size_t>(i) % kBlockLines; }
  // Calls f(first, count) for each run of lines [begin, end) within a block.
  template <class F>
  void ForEachRun(int32_t begin, int32_t end, F f) {
    for (int32_t i = begin; i < end;) {
      const int32_t run = std::min<int32_t>(end - i, kBlockLines - static_cast<int32_t>(Slot(i)));
      f(GetLine(i), run);
      i += run;
    }
  }

  platform::Lock lock_;
  std::atomic<int32_t> count_{0};
  std::atomic<int32_t> tickPeriod_{0};
  // The records in blocks of kBlockLines that never move, so a line keeps
  // its record (and a caller's pointer to it) however often the list is
  // resized. A block stays when the count falls below it and serves the
  // next growth (at most the bound's worth, 256 KB): a script that swings
  // LineCount between its ends allocates nothing after the first time, and
  // a line the count adds starts from a copy of a new line.
  std::vector<std::unique_ptr<LineState[]>> blocks_;
};

}  // namespace vumara
