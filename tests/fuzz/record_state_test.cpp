// The record states the fuzz targets rely on: whatever an input left a
// control in, NewState brings it back to a new control's state and
// LoadAsNew loads a record as a new control loads it. Were either to miss a
// state, a fuzzed input would run differently after another input than on
// its own, and a finding would not reproduce (or a sound state would be
// reported).
#include "tests/fuzz/record_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vumara {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Load(CVumara2& control, const Bytes& record) {
  persist::MemoryStream stream(record);
  control.Persistence().Load(&stream);
  return fuzz::SaveRecord(control);
}

LONG HighPoint(CVumara2& control) {
  LONG value = 0;
  control.get_HighPoint(&value);
  return value;
}

class RecordStateTest : public ::testing::Test {
 protected:
  platform::ManualClock clock_;
  const Bytes fresh_ = [this] {
    CVumara2 control(clock_);
    return fuzz::SaveRecord(control);
  }();

  // What an input may leave behind.
  struct Leftover {
    const char* name;
    std::function<void(CVumara2&)> make;
  };
  const std::vector<Leftover> leftovers_ = {
      {"nothing", [](CVumara2&) {}},
      {"AutoSize over bars",
       [](CVumara2& c) {
         c.put_AutoSize(VARIANT_TRUE);
         c.put_SpotHeight(7);
         c.put_XPos(pxMiddle);
       }},
      {"lines grown, then cut",
       [](CVumara2& c) {
         c.put_TickDelayTime(5);
         c.put_LineCount(CMyLineList::kMaxLineCount);
         c.put_LineCount(3);
       }},
      {"lines cut, then grown",
       [](CVumara2& c) {
         c.put_LineCount(3);
         c.put_LineCount(100);
       }},
      {"values the record leaves out, and colours",
       [](CVumara2& c) {
         c.put_HighPoint(7);
         c.put_BackColor(0x80000005);
         c.put_ShowTicks(VARIANT_TRUE);
         c.put_LineType(ltPolygon);
       }},
      {"a record cut after its extent",
       [this](CVumara2& c) {
         Bytes cut(fresh_.begin(), fresh_.begin() + 12);
         cut[4] = 0x77;
         cut[9] = 0x66;
         persist::MemoryStream stream(cut);
         c.Persistence().Load(&stream);
       }},
  };

  // Records whose loads the snapping would change: an extent no geometry
  // snaps to, without and with AutoSize.
  Bytes Unsnapped(bool autoSize) const {
    Bytes record = fresh_;
    record[8] = 0x4F;  // height 5199 HIMETRIC, 196 pixels
    record[160] = autoSize ? 1 : 0;
    return record;
  }
};

TEST_F(RecordStateTest, RestoringGivesANewControlsStateWhateverWasLeft) {
  const std::vector<Bytes> records = {Unsnapped(false), Unsnapped(true)};
  std::vector<Bytes> expected;
  for (const Bytes& record : records) {
    CVumara2 control(clock_);
    expected.push_back(Load(control, record));
  }
  for (const Leftover& leftover : leftovers_) {
    SCOPED_TRACE(leftover.name);
    CVumara2 control(clock_);
    const fuzz::NewState state(control);
    // Restored by asking the control, then from the record it saves.
    for (size_t i = 0; i < 2 * records.size(); ++i) {
      leftover.make(control);
      if (i < records.size()) {
        state.Restore(control);
      } else {
        const Bytes saved = fuzz::SaveRecord(control);
        state.Restore(control, saved);
      }
      EXPECT_EQ(fuzz::SaveRecord(control), fresh_);
      EXPECT_EQ(HighPoint(control), 80);
      EXPECT_EQ(control.Count(), 100);
      for (int32_t line = 0; line < control.Count(); ++line) {
        ASSERT_EQ(control.GetLine(line)->holdTime, 200) << "line " << line;
      }
      // What comes next runs as in a new control.
      EXPECT_EQ(Load(control, records[i % records.size()]), expected[i % records.size()]) << "record " << i;
    }
  }
}

TEST_F(RecordStateTest, AWholeRecordLoadsAsIntoANewControlWhateverWasLeft) {
  for (bool autoSize : {false, true}) {
    const Bytes record = Unsnapped(autoSize);
    CVumara2 fresh(clock_);
    const Bytes expected = Load(fresh, record);
    for (const Leftover& leftover : leftovers_) {
      SCOPED_TRACE(std::string(leftover.name) + (autoSize ? ", AutoSize" : ""));
      CVumara2 control(clock_);
      leftover.make(control);
      ASSERT_EQ(fuzz::LoadAsNew(control, record), S_OK);
      EXPECT_EQ(fuzz::SaveRecord(control), expected);
    }
  }
}

}  // namespace
}  // namespace vumara
