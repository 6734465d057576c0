/*
 * Drives the control's properties through their get and put methods and checks defaults, clamping,
 * null pointers and the effect on the worker threads. The property table is expanded into a list
 * of uniform LONG accessors, so one loop can run over properties of different types. Tests look an
 * accessor up by name, write through it and read the value back, mostly on a fresh control so that
 * no earlier put affects the result. Expectations come partly from literals and partly from the
 * table's own rows, and the two check each other. The clock is manual and is declared before the
 * control that uses it, so it outlives the control.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "control/control.h"
#include "platform/clock.h"
#include "tests/skips.h"

namespace vumara {
namespace {

using platform::ManualClock;

// A property of the interface reached through its get and put, as LONG.
struct Property {
  const char* name;
  std::function<HRESULT(CVumara2&, LONG*)> get;
  std::function<HRESULT(CVumara2&, LONG)> put;  // empty for read-only properties
  // Needed beside `get`, whose wrapper passes the address of its own local and so can never hand
  // the control a null pointer.
  std::function<HRESULT(CVumara2&)> getIntoNull;
};

// T is deduced from the two member pointers, so long, enumeration, boolean and colour properties
// all end up behind the same LONG signature. The casts keep a colour's 32 bits: 0x80000010 reads
// back as a negative LONG with the same pattern.
template <class T>
Property Rw(const char* name, HRESULT (CVumara2::*get)(T*), HRESULT (CVumara2::*put)(T)) {
  return {name,
          [get](CVumara2& c, LONG* out) {
            T value{};
            const HRESULT hr = (c.*get)(&value);
            *out = static_cast<LONG>(value);
            return hr;
          },
          [put](CVumara2& c, LONG in) { return (c.*put)(static_cast<T>(in)); },
          [get](CVumara2& c) { return (c.*get)(nullptr); }};
}

// Leaves `put` empty. Calling an empty std::function throws, so a loop over the table must skip
// read-only rows before it writes.
template <class T>
Property Ro(const char* name, HRESULT (CVumara2::*get)(T*)) {
  return {name,
          [get](CVumara2& c, LONG* out) {
            T value{};
            const HRESULT hr = (c.*get)(&value);
            *out = static_cast<LONG>(value);
            return hr;
          },
          {},
          [get](CVumara2& c) { return (c.*get)(nullptr); }};
}

// Every property of the table, through the accessors the table gives
// CVumara2.
const std::vector<Property>& AllProperties() {
// The trailing comma belongs to the macro, so the expanded rows form the initialiser list
// directly. #Name gives the text that Find compares, and the pasted get_ and put_ names make a row
// without matching accessors fail to compile.
#define VUMARA_TEST_rw(Name, Type) Rw(#Name, &CVumara2::get_##Name, &CVumara2::put_##Name),
#define VUMARA_TEST_ro(Name, Type) Ro(#Name, &CVumara2::get_##Name),
// Pastes the row's Access word onto VUMARA_TEST_ to choose between the two macros above; the other
// columns are not used here.
#define VUMARA_TEST(Name, Id, Type, Kind, Storage, FieldType, Default, Adjust, Steps, Access, ...) \
  VUMARA_TEST_##Access(Name, Type)
  // Built on the first call and not changed afterwards, so the references Find returns stay valid.
  static const std::vector<Property> all = {VUMARA_PROPERTIES(VUMARA_TEST)};
#undef VUMARA_TEST
#undef VUMARA_TEST_ro
#undef VUMARA_TEST_rw
  return all;
}

// An unknown name is reported as a failure, and the first property is returned so the caller still
// has a usable reference. Results that follow such a failure belong to the wrong property.
const Property& Find(const char* name) {
  for (const Property& p : AllProperties()) {
    if (std::string(p.name) == name) return p;
  }
  ADD_FAILURE() << "no property " << name;
  return AllProperties().front();
}

LONG Read(CVumara2& control, const char* name) {
  LONG value = 0x5A5A5A5A;
  EXPECT_EQ(Find(name).get(control, &value), S_OK) << name;
  return value;
}

TEST(PropertiesTest, NewControlAnswersEveryGetWithItsDefault) {
  // Written out by hand so that a wrong default in the table is caught; the loop over the rows
  // alone would compare the table with itself. AutoRepaint and ShowTicks start as 1, not as
  // VARIANT_TRUE, which is -1.
  const struct {
    const char* name;
    LONG value;
  } defaults[] = {
      {"BackColor", 0x000000},      {"BorderStyle", bNone},       {"BorderColor", 0x000000},
      {"LineLowColor", 0x00FF00},   {"LineMidColor", 0x00FFFF},   {"LineHighColor", 0x0000FF},
      {"BackLineLowColor", 0x005500}, {"BackLineMidColor", 0x005555}, {"BackLineHighColor", 0x000055},
      {"TickDelayTime", 200},       {"TickReleaseTime", 20},      {"SpotHeight", 2},
      {"SpotInterval", 1},          {"LineCount", 100},           {"MidPoint", 60},
      {"HighPoint", 80},            {"LineInterval", 1},          {"YPos", pxLeft},
      {"XPos", pyBottom},           {"BorderWidth", 0},           {"AutoRepaint", 1},
      {"ShowTicks", 1},             {"FFTWindowType", fftWindowHanning}, {"FFTViewType", fftViewLineal},
      {"LineType", ltStandart},     {"AutoSize", 0},              {"ArrayChannels", STEREO},
      {"ArrayFrequency", FQ_44_KHZ},
  };
  ManualClock clock;
  CVumara2 control(clock);
  // The interface's documented defaults ...
  for (const auto& d : defaults) EXPECT_EQ(Read(control, d.name), d.value) << d.name;
  // ... and the table's, for every row, through its get.
  ASSERT_EQ(AllProperties().size(), kPropertyCount);
  for (const PropertyRow& row : kProperties) {
    const std::string name(row.name);
    EXPECT_EQ(Read(control, name.c_str()), row.defaultValue) << name;
  }
}

// Every read-write row's put stores its argument as the row's adjustment
// says, and its get gives that back: booleans as the 16-bit VARIANT_BOOL,
// colours as their 32 bits.
TEST(PropertiesTest, EveryPutStoresWhatItsRowSaysAndTheGetGivesItBack) {
  for (const PropertyRow& row : kProperties) {
    if (row.readOnly) continue;
    const std::string name(row.name);
    // The values lie below zero, at small counts and on both sides of 100. For MidPoint, -7 is
    // stored as 0 and 150 as 100, while 99 stays.
    for (const LONG written : {-7, 0, 1, 2, 99, 150}) {
      SCOPED_TRACE(name + " = " + std::to_string(written));
      ManualClock clock;
      CVumara2 control(clock);
      EXPECT_EQ(Find(name.c_str()).put(control, written), S_OK);
      // A boolean is cut to 16 bits but not normalised, so a written 2 reads back as 2.
      const LONG expected = row.kind == PropertyKind::kBool
                                ? static_cast<VARIANT_BOOL>(written)
                                : static_cast<LONG>(Adjust(row.adjustment, written));
      EXPECT_EQ(Read(control, name.c_str()), expected);
    }
  }
}

TEST(PropertiesTest, PutsClampOnlyWhereTheyShouldAndReadBack) {
  // Three kinds of bounds appear: LineCount has a floor of 3 and a ceiling, the two points stay
  // within 0 to 100, and intervals, times and SpotHeight have a floor of 0 alone. Enumerations,
  // colours and BorderWidth keep values outside their usual range.
  const struct {
    const char* name;
    LONG written;
    LONG readBack;
  } cases[] = {
      {"LineCount", 2, 3},
      {"LineCount", 0, 3},
      {"LineCount", -5, 3},
      {"LineCount", 3, 3},
      {"LineCount", 1000, 1000},
      {"LineCount", 0x7FFFFFFF, CMyLineList::kMaxLineCount},
      {"MidPoint", 150, 100},
      {"MidPoint", -1, 0},
      {"HighPoint", 40, 40},
      {"HighPoint", 101, 100},
      {"SpotHeight", -3, 0},
      {"SpotInterval", -3, 0},
      {"LineInterval", -3, 0},
      {"TickDelayTime", -3, 0},
      {"TickReleaseTime", -3, 0},
      {"TickReleaseTime", 2147483647, 2147483647},
      {"BorderWidth", -2, -2},
      {"BorderStyle", 9, 9},
      {"LineType", 7, 7},
      {"XPos", 2, 2},
      {"YPos", -4, -4},
      {"FFTWindowType", 7, 7},
      {"FFTViewType", 5, 5},
      {"BackColor", static_cast<LONG>(0x80000010), static_cast<LONG>(0x80000010)},
      {"AutoRepaint", VARIANT_TRUE, -1},
      {"AutoRepaint", VARIANT_FALSE, 0},
      {"ShowTicks", VARIANT_TRUE, -1},
      {"AutoSize", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.written));
    ManualClock clock;
    CVumara2 control(clock);
    EXPECT_EQ(Find(c.name).put(control, c.written), S_OK);
    EXPECT_EQ(Read(control, c.name), c.readBack);
  }
}

TEST(PropertiesTest, MidAndHighPointAreNotComparedWithEachOther) {
  ManualClock clock;
  CVumara2 control(clock);
  control.put_MidPoint(60);
  control.put_HighPoint(40);
  EXPECT_EQ(Read(control, "MidPoint"), 60);
  EXPECT_EQ(Read(control, "HighPoint"), 40);
}

TEST(PropertiesTest, GetsThroughANullPointerAreRefused) {
  ManualClock clock;
  CVumara2 control(clock);
  for (const Property& p : AllProperties()) EXPECT_EQ(p.getIntoNull(control), E_POINTER) << p.name;
}

TEST(PropertiesTest, SetFormatArrayStoresBothValuesUnchecked) {
  ManualClock clock;
  CVumara2 control(clock);
  // Both properties are read-only in the table, so their values are set through this method and
  // checked through their gets.
  EXPECT_EQ(control.SetFormatArray(FQ_8_KHZ, MONO), S_OK);
  EXPECT_EQ(Read(control, "ArrayFrequency"), 8000);
  EXPECT_EQ(Read(control, "ArrayChannels"), 1);
  EXPECT_EQ(control.SetFormatArray(static_cast<FrequencyConstants>(12345), static_cast<ChannelsConstants>(7)), S_OK);
  EXPECT_EQ(Read(control, "ArrayFrequency"), 12345);
  EXPECT_EQ(Read(control, "ArrayChannels"), 7);
  EXPECT_EQ(control.Repaint(), S_OK) << "Repaint without a window is S_OK too";
}

TEST(PropertiesTest, ConstructionStartsTheTickWorkerButNotTheRepaintWorker) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock;
  CVumara2 control(clock);
  EXPECT_TRUE(control.Lines().IsRunning());
  EXPECT_EQ(control.Lines().Period(), 20u);
  EXPECT_FALSE(control.RepaintTimer().IsRunning());
  // The tick worker is running, so the list is locked while its lines are read. The clock has not
  // moved since construction, which is why the stamps are still 0.
  platform::LockGuard guard(control.Lines().LineListLock());
  for (int i = 0; i < 100; ++i) {
    const LineState* line = control.Lines().GetLine(i);
    EXPECT_EQ(line->holdTime, 200);
    EXPECT_EQ(line->level, kLevelFloor);
    EXPECT_EQ(line->tick, kLevelFloor);
    EXPECT_EQ(line->tickStamp, 0u);
  }
}

TEST(PropertiesTest, TimerPropertiesStartAndStopTheirWorkers) {
  VUMARA_NEEDS_THREADS();
  ManualClock clock;
  CVumara2 control(clock);

  // Stops the worker first, so that the next put can be seen to start it.
  control.put_ShowTicks(VARIANT_FALSE);
  EXPECT_FALSE(control.Lines().IsRunning());
  control.put_TickReleaseTime(50);  // starts the tick worker whatever ShowTicks holds
  EXPECT_TRUE(control.Lines().IsRunning());
  EXPECT_EQ(control.Lines().Period(), 50u);
  control.put_ShowTicks(VARIANT_TRUE);
  // Turning ticks on again keeps the period of 50 set while ShowTicks was false, instead of going
  // back to the default 20.
  EXPECT_EQ(control.Lines().Period(), 50u);

  control.put_AutoRepaint(VARIANT_TRUE);
  EXPECT_TRUE(control.RepaintTimer().IsRunning());
  EXPECT_EQ(control.RepaintTimer().Period(), 10u);
  control.put_AutoRepaint(VARIANT_FALSE);
  EXPECT_FALSE(control.RepaintTimer().IsRunning());
  control.put_AutoRepaint(2);  // any non-zero value counts as true
  EXPECT_TRUE(control.RepaintTimer().IsRunning());
  clock.Advance(100);  // the worker's repaints draw nothing without a window
}

TEST(PropertiesTest, TickDelayTimeReachesTheLinesThatExistNow) {
  ManualClock clock;
  CVumara2 control(clock);
  control.put_TickDelayTime(350);
  // Grows the list from the default 100 to 120 after the delay was set, so index 99 is the last
  // line that received 350 and index 100 the first one created later.
  control.put_LineCount(120);
  platform::LockGuard guard(control.Lines().LineListLock());
  EXPECT_EQ(control.Lines().GetLine(99)->holdTime, 350);
  EXPECT_EQ(control.Lines().GetLine(100)->holdTime, 1000) << "new lines keep the creation hold time";
}

}  // namespace
}  // namespace vumara
