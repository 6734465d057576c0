#include "render/bars.h"

#include <algorithm>
#include <array>
#include <memory>

namespace vumara::render {
namespace {

// The spot surfaces a column's rows come from.
enum Surface : uint32_t { kBackLine = 0, kLine = 1 };

// A line's column as its copies write it: clipped to the frame's width,
// never empty (only lines that reach into the frame have one).
struct Column {
  int32_t left;
  int32_t width;
};

// Copies rows of the spot surfaces onto lines' columns. The surfaces hold
// the shown rows of the column (layout.shownSpotRows), at most the shown
// width; every column of a surface is alike, so the part of a bar inside the
// frame comes from the surface's left columns. The copies are gathered and
// made in one call at the end, in the order they were asked for: a frame's
// hundreds of narrow copies then cost little more than their pixels.
class ColumnCopier {
 public:
  ColumnCopier(const BarTarget& target, const Layout& layout, size_t expected)
      : frame_(target.frame),
        sources_{target.backLine, target.line},
        sourceCount_(target.line != nullptr ? 2 : 1),
        shown_(layout.shownSpotRows),
        y0_(layout.y0),
        capacity_(std::max<size_t>(expected, 16)),
        // Left uninitialised: every copy is written before it is read.
        copies_(new gfx::BlockCopy[capacity_]) {}
  ~ColumnCopier() { Flush(); }
  ColumnCopier(const ColumnCopier&) = delete;
  ColumnCopier& operator=(const ColumnCopier&) = delete;

  // Copies surface rows r0 .. r1-1 onto the same rows of the column. Rows
  // outside the frame are not copied; an empty range copies nothing. The
  // copy is written in any case and counted only when it is not empty:
  // lines move at random, and a branch on each would be mispredicted about
  // as often as not.
  void Rows(Surface surface, const Column& column, int64_t r0, int64_t r1) {
    r0 = std::max(r0, shown_.first);
    r1 = std::min(r1, shown_.end());
    if (count_ == capacity_) [[unlikely]]
      Grow();
    copies_[count_] = gfx::BlockCopy{
        column.left, static_cast<int32_t>(y0_ + r0),          column.width, static_cast<int32_t>(r1 - r0),
        0,           static_cast<int32_t>(r0 - shown_.first), surface};
    count_ += static_cast<size_t>(r1 > r0);
  }

  void Flush() {
    if (count_ > 0) gfx::BitBltList(frame_, sources_.data(), sourceCount_, copies_.get(), count_);
    count_ = 0;
  }
  // Forgets the copies gathered so far: none of them is made.
  void Discard() { count_ = 0; }

 private:
  [[gnu::noinline]] void Grow() {
    auto wider = std::make_unique<gfx::BlockCopy[]>(capacity_ * 2);
    std::copy(copies_.get(), copies_.get() + count_, wider.get());
    copies_ = std::move(wider);
    capacity_ *= 2;
  }

  gfx::Dc frame_;
  std::array<gfx::Dc, 2> sources_;
  size_t sourceCount_;  // the line surface may be missing for unlit columns alone
  RowSpan shown_;
  int64_t y0_;
  size_t count_ = 0;  // copies gathered, at the front of copies_
  size_t capacity_;
  std::unique_ptr<gfx::BlockCopy[]> copies_;
};

// Calls visit(i, column) for each line i of first .. end-1 whose column
// reaches into the frame, in line order; false once the lines beyond lie
// right of the frame too.
template <class Visit>
bool ForEachVisibleLine(const Layout& layout, int64_t first, int64_t end, Visit visit) {
  for (int64_t i = first; i < end; ++i) {
    const int64_t x = layout.x0 + i * layout.lineStep;
    if (x >= layout.shownWidth) {
      if (layout.lineStep > 0) return false;  // every further line lies beyond the right edge too
      continue;
    }
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t right = std::min(x + layout.lineWidth, layout.shownWidth);
    if (right > left)
      visit(static_cast<int32_t>(i), Column{static_cast<int32_t>(left), static_cast<int32_t>(right - left)});
  }
  return true;
}

template <class Visit>
void ForEachVisibleLine(const Layout& layout, int64_t count, Visit visit) {
  ForEachVisibleLine(layout, 0, count, visit);
}

// The first spot row at or below a value's level line; in the pxMiddle mode
// half of the unlit rows are taken from each end. Every line of a frame
// divides by the same pitch, so the division of a row that fits 32 bits is a
// multiplication by the pitch's reciprocal scaled by 2^64, rounded up, and
// the high half of the product: for every 32-bit dividend and divisor that
// gives the exact quotient. Other rows take the plain division.
class SpotRows {
 public:
  SpotRows(const Layout& layout, int64_t spotInterval, bool middle)
      : hi_(layout.innerHeight),
        si_(spotInterval),
        p_(layout.spotPitch),
        middle_(middle),
        reciprocal_(p_ > 1 && p_ <= UINT32_MAX ? UINT64_MAX / static_cast<uint64_t>(p_) + 1 : 0) {}

  int64_t operator()(float d) const {
    const int64_t n = LevelRow(d, hi_) + si_;
    int64_t rows;
    if (n >= 0 && n <= INT32_MAX && reciprocal_ != 0) {
      // The high half of the 64 x 32-bit product, in 64-bit parts (no
      // 128-bit type on every target).
      const auto m = static_cast<uint64_t>(n);
      const uint64_t low = (reciprocal_ & 0xFFFFFFFFu) * m;
      const uint64_t high = (reciprocal_ >> 32) * m;
      rows = static_cast<int64_t>((high + (low >> 32)) >> 32);
    } else {
      rows = n / p_;
    }
    return (middle_ ? rows / 2 : rows) * p_;
  }

 private:
  int64_t hi_;
  int64_t si_;
  int64_t p_;
  bool middle_;
  uint64_t reciprocal_;  // 0: divide
};

// Calls visit(i, rows, column) for each line i of 0 .. count-1 whose column
// reaches into the frame, in line order, with the rows of its level and
// tick. The rows of a run of lines are worked out first, in a loop of their
// own: its divisions overlap one another, where between the copies'
// branches each would wait. The run lives on the stack, so a frame
// allocates nothing for it.
template <class Visit>
void ForEachVisibleLineRows(const Layout& layout, const CMyLineList& lines, int64_t count, const SpotRows& spotRow,
                            Visit visit) {
  constexpr int64_t kRun = 64;
  std::array<BarRows, kRun> rows;
  for (int64_t first = 0; first < count; first += kRun) {
    const int64_t end = std::min(count, first + kRun);
    for (int64_t i = first; i < end; ++i) {
      const LineState* s = lines.GetLine(static_cast<int32_t>(i));
      rows[i - first] = BarRows{spotRow(s->level), spotRow(s->tick)};
    }
    const bool more = ForEachVisibleLine(layout, first, end,
                                         [&](int32_t i, const Column& column) { visit(i, rows[i - first], column); });
    if (!more) return;
  }
}

// The rows of a line's column taken from the line surface, as up to four
// half-open intervals (some may be empty or reach outside the surface).
struct LitRows {
  std::array<int64_t, 8> bounds{};  // begin, end of each interval
  int count = 0;
  void Add(int64_t begin, int64_t end) {
    bounds[count * 2] = begin;
    bounds[count * 2 + 1] = end;
    ++count;
  }
};

LitRows LitRowsOf(const BarRows& rows, const Layout& layout, const RenderProps& props, bool middle) {
  const int64_t columnHeight = layout.usedHeight;
  const int64_t sh = props.spotHeight;
  const int64_t y = rows.level;
  LitRows lit;
  if (FillsBars(props.lineType)) {
    lit.Add(y, middle ? columnHeight - y : columnHeight);
  } else {
    lit.Add(y, y + sh);
    if (middle) lit.Add(columnHeight - (y + sh), columnHeight - y);
  }
  if (props.showTicks) {
    const int64_t yt = rows.tick;
    lit.Add(yt, yt + sh);
    if (middle) lit.Add(columnHeight - (yt + sh), columnHeight - yt);
  }
  return lit;
}

// Rows of one line's column taken from one surface.
struct Segment {
  int64_t begin;
  int64_t end;
  bool lit;
};

// Appends a segment, joined to the last one when it continues it from the
// same surface.
void Append(std::array<Segment, 17>* list, size_t* count, int64_t* rows, const Segment& segment) {
  *rows += segment.end - segment.begin;
  if (*count > 0) {
    Segment& last = (*list)[*count - 1];
    if (last.end == segment.begin && last.lit == segment.lit) {
      last.end = segment.end;
      return;
    }
  }
  (*list)[(*count)++] = segment;
}

}  // namespace

void DrawUnlitColumns(gfx::Dc frame, gfx::Dc backLine, const Layout& layout, int64_t count) {
  if (layout.spotPitch <= 0 || layout.lineWidth <= 0 || layout.usedHeight <= 0) return;
  ColumnCopier copy(BarTarget{frame, backLine, nullptr}, layout, static_cast<size_t>(std::max<int64_t>(count, 0)));
  ForEachVisibleLine(layout, count,
                     [&](int32_t, const Column& column) { copy.Rows(kBackLine, column, 0, layout.usedHeight); });
}

namespace {

// What DrawBars copies of every line, the same for each.
struct BarShape {
  int64_t columnHeight;
  int64_t spotHeight;
  bool filled;  // every spot below the level is lit, not the spot at it alone
  bool middle;  // mirrored about the middle (pxMiddle)
  bool unlit;   // the unlit rows are copied too: the frame lacks the unlit columns
};

// Copies the rows of a line's level: its lit rows and, when the shape asks,
// its unlit ones where no lit rows go (the same pixels as the whole unlit
// column with the lit part over it, with less copying).
void CopyLevel(ColumnCopier& copy, const Column& column, const BarShape& shape, int64_t y) {
  const int64_t columnHeight = shape.columnHeight;
  if (shape.filled && !shape.middle) {
    if (shape.unlit) copy.Rows(kBackLine, column, 0, y);
    copy.Rows(kLine, column, y, columnHeight);
  } else if (shape.filled) {
    if (shape.unlit) copy.Rows(kBackLine, column, 0, y);
    copy.Rows(kLine, column, y, columnHeight - y);
    if (shape.unlit) copy.Rows(kBackLine, column, std::max(y, columnHeight - y), columnHeight);
  } else {
    if (shape.unlit) copy.Rows(kBackLine, column, 0, columnHeight);
    copy.Rows(kLine, column, y, y + shape.spotHeight);
    if (shape.middle) copy.Rows(kLine, column, columnHeight - (y + shape.spotHeight), columnHeight - y);
  }
}

// Copies the rows of a line's tick, unless they lie inside the lit part,
// whose very rows were just copied.
void CopyTick(ColumnCopier& copy, const Column& column, const BarShape& shape, const BarRows& rows) {
  const int64_t columnHeight = shape.columnHeight;
  const int64_t sh = shape.spotHeight;
  const int64_t y = rows.level;
  const int64_t yt = rows.tick;
  const bool insideLit = shape.filled && yt >= y && yt + sh <= (shape.middle ? columnHeight - y : columnHeight);
  if (insideLit) return;
  copy.Rows(kLine, column, yt, yt + sh);
  if (shape.middle) copy.Rows(kLine, column, columnHeight - (yt + sh), columnHeight - yt);
}

}  // namespace

void DrawBars(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
              int32_t count, bool middle, bool unlitDrawn, std::vector<BarRows>* drawn) {
  const int64_t columnHeight = layout.usedHeight;
  if (layout.spotPitch <= 0 || layout.lineWidth <= 0 || columnHeight <= 0) return;
  const BarShape shape{columnHeight, props.spotHeight, FillsBars(props.lineType), middle, !unlitDrawn};
  const bool ticks = props.showTicks;
  ColumnCopier copy(target, layout, static_cast<size_t>(std::max(count, 0)) * 4);
  const SpotRows spotRow(layout, props.spotInterval, middle);
  if (drawn != nullptr) drawn->assign(static_cast<size_t>(std::max(count, 0)), BarRows{columnHeight, columnHeight});
  ForEachVisibleLineRows(layout, lines, count, spotRow, [&](int32_t i, const BarRows& rows, const Column& column) {
    if (drawn != nullptr) (*drawn)[i] = rows;
    CopyLevel(copy, column, shape, rows.level);
    if (ticks) CopyTick(copy, column, shape, rows);
  });
}

namespace {

// How one line gets from the rows it shows to its present ones.
struct LinePlan {
  std::array<Segment, 17> changed;  // rows whose lit state changed, from their new surface
  std::array<Segment, 17> lit;      // every lit row now
  size_t changes = 0;
  size_t lits = 0;
  int64_t changedRows = 0;
  int64_t litRows = 0;
  // In narrow rows copied: copying the changes, or drawing the column anew
  // (unlit column, lit rows over it).
  int64_t CostOfChanges(int64_t rowsPerCopy) const { return static_cast<int64_t>(changes) * rowsPerCopy + changedRows; }
  int64_t CostOfColumn(int64_t rowsPerCopy, int64_t columnHeight) const {
    return static_cast<int64_t>(lits + 1) * rowsPerCopy + columnHeight + litRows;
  }
};

// The rows of a column inside [0, columnHeight) that intervals cover, as
// sorted, disjoint, non-empty intervals: their bounds strictly rise.
struct RowSet {
  std::array<int64_t, 8> bounds;
  int count = 0;  // bounds in use, twice the intervals
};

RowSet RowSetOf(const LitRows& rows, int64_t columnHeight) {
  std::array<std::array<int64_t, 2>, 4> intervals;
  int n = 0;
  for (int k = 0; k < rows.count; ++k) {
    const int64_t begin = std::clamp<int64_t>(rows.bounds[k * 2], 0, columnHeight);
    const int64_t end = std::clamp<int64_t>(rows.bounds[k * 2 + 1], 0, columnHeight);
    if (end <= begin) continue;
    int at = n++;
    for (; at > 0 && intervals[at - 1][0] > begin; --at) intervals[at] = intervals[at - 1];
    intervals[at] = {begin, end};
  }
  RowSet set;
  for (int k = 0; k < n; ++k) {
    if (set.count > 0 && intervals[k][0] <= set.bounds[set.count - 1]) {
      set.bounds[set.count - 1] = std::max(set.bounds[set.count - 1], intervals[k][1]);
    } else {
      set.bounds[set.count++] = intervals[k][0];
      set.bounds[set.count++] = intervals[k][1];
    }
  }
  return set;
}

// The plan of a line lit in single spots (level and tick, mirrored in the
// pxMiddle mode): every old spot that is not a new one is cleared, then
// every new spot that is not an old one, or that a clearing reached, is
// drawn. A row of a new spot ends lit (drawn last, or lit before and never
// cleared); any other row that was lit lay in an old spot that is no new
// one, and was cleared.
LinePlan PlanSpotLine(const BarRows& before, const BarRows& now, const Layout& layout, const RenderProps& props,
                      bool middle) {
  const int64_t columnHeight = layout.usedHeight;
  const auto clamped = [columnHeight](const LitRows& rows) {
    LitRows out = rows;
    for (int k = 0; k < 2 * out.count; ++k) out.bounds[k] = std::clamp<int64_t>(out.bounds[k], 0, columnHeight);
    return out;
  };
  const LitRows was = clamped(LitRowsOf(before, layout, props, middle));
  const LitRows is = clamped(LitRowsOf(now, layout, props, middle));
  const auto among = [](const LitRows& set, int64_t begin, int64_t end) {
    for (int k = 0; k < set.count; ++k) {
      if (set.bounds[k * 2] == begin && set.bounds[k * 2 + 1] == end) return true;
    }
    return false;
  };
  LinePlan plan;
  std::array<int64_t, 8> cleared{};
  int clears = 0;
  for (int k = 0; k < was.count; ++k) {
    const int64_t begin = was.bounds[k * 2];
    const int64_t end = was.bounds[k * 2 + 1];
    if (end <= begin || among(is, begin, end)) continue;
    Append(&plan.changed, &plan.changes, &plan.changedRows, Segment{begin, end, false});
    cleared[clears * 2] = begin;
    cleared[clears * 2 + 1] = end;
    ++clears;
  }
  for (int k = 0; k < is.count; ++k) {
    const int64_t begin = is.bounds[k * 2];
    const int64_t end = is.bounds[k * 2 + 1];
    if (end <= begin) continue;
    Append(&plan.lit, &plan.lits, &plan.litRows, Segment{begin, end, true});
    bool draw = !among(was, begin, end);
    for (int c = 0; c < clears && !draw; ++c) draw = cleared[c * 2] < end && cleared[c * 2 + 1] > begin;
    if (draw) Append(&plan.changed, &plan.changes, &plan.changedRows, Segment{begin, end, true});
  }
  return plan;
}

LinePlan PlanLine(const BarRows& before, const BarRows& now, const Layout& layout, const RenderProps& props,
                  bool middle) {
  const int64_t columnHeight = layout.usedHeight;
  if (!FillsBars(props.lineType)) return PlanSpotLine(before, now, layout, props, middle);
  const RowSet was = RowSetOf(LitRowsOf(before, layout, props, middle), columnHeight);
  const RowSet is = RowSetOf(LitRowsOf(now, layout, props, middle), columnHeight);
  // One sweep over the bounds of both sets: between neighbouring bounds
  // every row is lit or unlit alike, before and now.
  LinePlan plan;
  int i = 0;
  int j = 0;
  bool wasLit = false;
  bool isLit = false;
  int64_t from = 0;
  while (i < was.count || j < is.count) {
    const int64_t next = std::min(i < was.count ? was.bounds[i] : INT64_MAX, j < is.count ? is.bounds[j] : INT64_MAX);
    if (next > from) {
      const Segment segment{from, next, isLit};
      if (isLit) Append(&plan.lit, &plan.lits, &plan.litRows, segment);
      if (isLit != wasLit) Append(&plan.changed, &plan.changes, &plan.changedRows, segment);
    }
    if (i < was.count && was.bounds[i] == next) {
      wasLit = !wasLit;
      ++i;
    }
    if (j < is.count && is.bounds[j] == next) {
      isLit = !isLit;
      ++j;
    }
    from = next;
  }
  return plan;
}

// Two copies from one surface into one column join into one when at most
// this many rows lie between them: each row copied touches a row of the
// frame's memory of its own, which costs about what the second copy would.
constexpr int64_t kJoinedGapRows = 2;

// The copies of a filled bar from the bottom up (the commonest kind), worked
// out directly: the rows between the old and new level, then the old tick's
// rows above the new bar cleared and the new tick's drawn over them. Copies
// are made in order, so a row cleared and then drawn again ends lit, as the
// sweep of PlanLine would leave it. Each copy is listed as it is worked out;
// returns their cost in narrow rows.
int64_t CopyFilledChanges(ColumnCopier* copy, const Column& column, const BarRows& before, const BarRows& now,
                          int64_t columnHeight, int64_t spotHeight, bool ticks, int64_t perCopy) {
  const auto clampRow = [columnHeight](int64_t row) { return std::clamp<int64_t>(row, 0, columnHeight); };
  const int64_t oy = clampRow(before.level);
  const int64_t ny = clampRow(now.level);
  int64_t cost = 0;
  const auto change = [&](int64_t begin, int64_t end, Surface surface) {
    if (end <= begin) return;
    copy->Rows(surface, column, begin, end);
    cost += perCopy + end - begin;
  };
  if (!ticks) {
    change(std::min(oy, ny), std::max(oy, ny), ny < oy ? kLine : kBackLine);
    return cost;
  }
  const int64_t otBegin = clampRow(before.tick);
  const int64_t otEnd = clampRow(before.tick + spotHeight);
  const int64_t ntBegin = clampRow(now.tick);
  const int64_t ntEnd = clampRow(now.tick + spotHeight);
  const bool tickMoved = otBegin != ntBegin || otEnd != ntEnd;
  const int64_t clearEnd = std::min(otEnd, ny);  // the old tick's rows above the new bar
  if (ny > oy && tickMoved && otBegin < clearEnd && oy - otEnd <= kJoinedGapRows) {
    // The fallen rows and the old tick, both cleared, in one copy: the rows
    // between them (above the old bar, below the old tick) are unlit already
    // and take the very pixels they hold.
    change(std::min(oy, otBegin), ny, kBackLine);
  } else {
    if (ny > oy) change(oy, ny, kBackLine);
    if (tickMoved) change(otBegin, clearEnd, kBackLine);
  }
  if (ny < oy) change(ny, oy, kLine);
  const bool cleared = ny > oy && ntBegin < ny && ntEnd > oy;
  if (tickMoved || cleared) change(ntBegin, std::min(ntEnd, ny), kLine);
  return cost;
}

// The bitwise operators on truth values below are meant: they keep the
// planning free of branches.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wbitwise-instead-of-logical"
#endif
// The copies of PlanSpotLine's changes for a line of single spots rising
// from the bottom (its level's spot and its tick's), in its order, each
// listed as it is worked out; returns their cost in narrow rows.
int64_t CopySpotChanges(ColumnCopier* copy, const Column& column, const BarRows& before, const BarRows& now,
                        int64_t columnHeight, int64_t spotHeight, bool ticks, int64_t perCopy) {
  struct Rows {
    int64_t begin, end;
    bool operator==(const Rows&) const = default;
  };
  const auto spot = [&](int64_t row) {
    return Rows{std::clamp<int64_t>(row, 0, columnHeight), std::clamp<int64_t>(row + spotHeight, 0, columnHeight)};
  };
  const Rows was[2] = {spot(before.level), spot(before.tick)};
  const Rows is[2] = {spot(now.level), spot(now.tick)};
  // Worked out without branches, each copy listed empty when it is not
  // needed: lines move at random, and branches on them would be
  // mispredicted about as often as not.
  const auto among = [ticks](const Rows(&set)[2], const Rows& r) { return (set[0] == r) | (ticks & (set[1] == r)); };
  const auto nonEmpty = [](const Rows& r) { return r.end > r.begin; };
  const auto only = [](bool keep, const Rows& r) { return keep ? r : Rows{0, 0}; };
  const Rows cleared[2] = {only(nonEmpty(was[0]) & !among(is, was[0]), was[0]),
                           only(ticks & nonEmpty(was[1]) & !among(is, was[1]), was[1])};
  // Two old spots cleared close together take one copy: every row between
  // them is unlit and takes the very pixels it holds.
  const bool join =
      nonEmpty(cleared[0]) & nonEmpty(cleared[1]) &
      (std::max(cleared[0].begin, cleared[1].begin) - std::min(cleared[0].end, cleared[1].end) <= kJoinedGapRows);
  const Rows both{std::min(cleared[0].begin, cleared[1].begin), std::max(cleared[0].end, cleared[1].end)};
  const auto overlaps = [](const Rows& a, const Rows& b) { return (a.begin < b.end) & (a.end > b.begin); };
  const auto drawn = [&](bool on, const Rows& r) {
    return only(on & nonEmpty(r) & ((!among(was, r)) | overlaps(cleared[0], r) | overlaps(cleared[1], r)), r);
  };
  const Rows copies[4] = {join ? both : cleared[0], only(!join, cleared[1]), drawn(true, is[0]), drawn(ticks, is[1])};
  int64_t cost = 0;
  for (int k = 0; k < 4; ++k) {
    copy->Rows(k < 2 ? kBackLine : kLine, column, copies[k].begin, copies[k].end);
    cost += nonEmpty(copies[k]) ? perCopy + copies[k].end - copies[k].begin : 0;
  }
  return cost;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// The copies of a line's plan: its changes, or its column drawn anew
// (unlit column, lit rows over it) when that costs less; returns their cost
// in narrow rows.
int64_t CopyPlan(ColumnCopier* copy, const Column& column, const LinePlan& plan, int64_t columnHeight,
                 int64_t perCopy) {
  const int64_t ofChanges = plan.CostOfChanges(perCopy);
  const int64_t ofColumn = plan.CostOfColumn(perCopy, columnHeight);
  if (ofChanges <= ofColumn) {
    for (size_t k = 0; k < plan.changes; ++k) {
      const Segment& segment = plan.changed[k];
      copy->Rows(segment.lit ? kLine : kBackLine, column, segment.begin, segment.end);
    }
  } else {
    copy->Rows(kBackLine, column, 0, columnHeight);
    for (size_t k = 0; k < plan.lits; ++k) copy->Rows(kLine, column, plan.lit[k].begin, plan.lit[k].end);
  }
  return std::min(ofChanges, ofColumn);
}

}  // namespace

bool DrawBarChanges(const BarTarget& target, const Layout& layout, const RenderProps& props, const CMyLineList& lines,
                    bool middle, std::vector<BarRows>* drawn) {
  const int64_t columnHeight = layout.usedHeight;
  if (layout.spotPitch <= 0 || layout.lineWidth <= 0 || columnHeight <= 0) return true;
  const auto count = static_cast<int32_t>(drawn->size());
  // One pass plans every line and gathers its copies, and adds up the
  // estimate of composing anew: when most lines moved far, one copy of the
  // unlit frame and the lit rows over it cost less than the changes, and the
  // copies gathered are dropped. The rows are updated as the lines are
  // planned; a frame composed anew records them all again.
  std::vector<BarRows>& rows = *drawn;
  const SpotRows spotRow(layout, props.spotInterval, middle);
  const int64_t sh = std::max<int64_t>(props.spotHeight, 0);
  const int64_t halves = middle ? 2 : 1;
  const bool filled = FillsBars(props.lineType);
  const auto clampRow = [columnHeight](int64_t row) { return std::clamp<int64_t>(row, 0, columnHeight); };
  int64_t costOfChanges = 0;
  // In narrow rows copied, with the platform's measure of a copy: the
  // unlit frame's is a call of its own, every other one is listed.
  const gfx::BlockCopyCost cost = gfx::CopyCost();
  const int64_t perCopy = cost.rowsPerListedCopy;
  int64_t costOfWhole = cost.rowsPerCall + layout.shownWidth * layout.shownHeight / cost.pixelsPerRow;
  const int64_t tickCost = props.showTicks ? halves * (perCopy + sh) : 0;
  ColumnCopier copy(target, layout, static_cast<size_t>(count) * 4);  // a spot line with its tick: up to four
  const auto plan = [&](int32_t i, const BarRows& now, const Column& column) {
    const int64_t litRows = filled ? std::max<int64_t>(columnHeight - halves * clampRow(now.level), 0) : halves * sh;
    costOfWhole += halves * perCopy + litRows + tickCost;
    BarRows& before = rows[i];
    if (now == before) return;
    if (!middle) {
      // The commonest kinds, copied as they are planned, with no list to
      // weigh: their changes are a few copies at most, seldom dearer than
      // the column drawn anew.
      costOfChanges += filled
                           ? CopyFilledChanges(&copy, column, before, now, columnHeight, sh, props.showTicks, perCopy)
                           : CopySpotChanges(&copy, column, before, now, columnHeight, sh, props.showTicks, perCopy);
      before = now;
      return;
    }
    costOfChanges += CopyPlan(&copy, column, PlanLine(before, now, layout, props, middle), columnHeight, perCopy);
    before = now;
  };
  ForEachVisibleLineRows(layout, lines, count, spotRow, plan);
  if (costOfWhole < costOfChanges) {
    copy.Discard();
    return false;
  }
  copy.Flush();
  return true;
}

}  // namespace vumara::render
