// The persisted property record: its bytes, loading it back, cut and foreign
// records, conversions of foreign tags, the dirty flag, storages and every
// failure a host stream or the dispatch can produce.
#include "control/persistence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "control/control.h"
#include "platform/portable/raster.h"
#include "tests/control/new_control_record.h"
#include "tests/control/test_host.h"
#include "tests/skips.h"

namespace vumara {
namespace {

using persist::MemoryStream;
using Bytes = std::vector<uint8_t>;

// Walks the text by hand because pairs and spaces advance by different steps: "D8 13" takes two
// characters, then one space, then two more, and gives 0xD8 and 0x13. The bound `i + 1` keeps a
// last lone character from being read as half a pair; it is dropped without a report. A pair that
// starts with no hex digit makes std::stoul throw.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

// Puts the space before each byte but the first, so the text has no trailing blank and equals what
// a kDefaultRecord-style literal would hold. Comparing these strings instead of the vectors makes
// a mismatch readable in the test's output.
std::string ToHex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : bytes) {
    if (!hex.empty()) hex.push_back(' ');
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return hex;
}

// The record of a new control in the hosts' layout (version 2048), which
// every later layout still loads.
const char* const kDefaultRecord =
    "00 08 00 00 D8 13 00 00 D8 13 00 00 "
    "13 00 00 00 00 00 03 00 00 00 00 00 13 00 00 00 00 00 "
    "13 00 00 FF 00 00 13 00 FF FF 00 00 13 00 FF 00 00 00 "
    "13 00 00 55 00 00 13 00 55 55 00 00 13 00 55 00 00 00 "
    "03 00 C8 00 00 00 03 00 14 00 00 00 03 00 02 00 00 00 03 00 01 00 00 00 "
    "03 00 64 00 00 00 03 00 64 00 00 00 03 00 3C 00 00 00 03 00 01 00 00 00 "
    "03 00 00 00 00 00 03 00 00 00 00 00 03 00 00 00 00 00 "
    "0B 00 01 00 0B 00 01 00 "
    "03 00 03 00 00 00 03 00 00 00 00 00 03 00 00 00 00 00 "
    "0B 00 00 00";
// What a new control saves: its record in the current layout
// (tests/control/new_control_record.h, which every binding's tests share).
Bytes NewControlRecord() { return Bytes(std::begin(kNewControlRecord), std::end(kNewControlRecord)); }

// A record built entry by entry, so one entry can take a foreign tag.
struct RecordBuilder {
  // Filled in call order by the chained methods and read directly at the end of a chain. Each
  // method returns the builder itself, so one expression can lay out a whole entry, tag first and
  // payload after it.
  Bytes bytes;

  // Writes the low byte first whatever the byte order of the machine, since the shifts work on the
  // value and not on its memory. 0x800 becomes 00 08 00 00, the way the default record starts.
  RecordBuilder& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  RecordBuilder& U16(uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  RecordBuilder& U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    return U32(static_cast<uint32_t>(v >> 32));
  }
  RecordBuilder& Raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  // The count is in bytes, not characters, and includes the terminator when there is one: u"42"
  // gives (2 + 1) * 2 = 6, and u"77" without a terminator gives 4. An empty terminated string
  // therefore still has the count 2, which sets it apart from an entry whose count is 0.
  RecordBuilder& Str(VARTYPE tag, const std::u16string& text, bool terminated = true) {
    U16(tag);
    U32(static_cast<uint32_t>((text.size() + (terminated ? 1 : 0)) * 2));
    for (char16_t c : text) U16(c);
    if (terminated) U16(0);
    return *this;
  }
};

// The default record with entries 16 and 17 (both LineCount, offsets 90 and
// 96) replaced by `lineCountEntry`, and MidPoint 61, so a load that gets past
// them shows it.
Bytes WithLineCountEntries(const Bytes& lineCountEntry) {
  // Starts from the 162-byte default record. The two 6-byte entries at 90 and 96 make up the 12
  // bytes taken out, and the new entry goes in twice, so a 10-byte VT_R8 entry gives 162 - 12 + 20
  // = 170 bytes.
  Bytes defaults = FromHex(kDefaultRecord);
  // MidPoint's entry starts at 102 with a 2-byte tag, so 104 is the low byte of its value. This is
  // set before the copy because the offset holds only while the LineCount entries have their usual
  // length.
  defaults[102 + 2] = 61;
  Bytes record(defaults.size() - 12 + 2 * lineCountEntry.size());
  auto out = std::copy(defaults.begin(), defaults.begin() + 90, record.begin());
  out = std::copy(lineCountEntry.begin(), lineCountEntry.end(), out);
  out = std::copy(lineCountEntry.begin(), lineCountEntry.end(), out);
  std::copy(defaults.begin() + 102, defaults.end(), out);
  return record;
}

// Every property get of a control, by dispid.
std::map<int, int64_t> Snapshot(CVumara2& control) {
  std::map<int, int64_t> values;
  // The range may contain dispids without a readable property. Their gets fail and they get no
  // key, so two snapshots stay comparable without a list of valid ids.
  for (int dispid = 11; dispid <= 39; ++dispid) {
    persist::Variant v;
    if (control.Properties().GetProperty(dispid, &v) == S_OK) values[dispid] = v.integer;
  }
  SIZEL extent{};
  control.GetExtent(DVASPECT_CONTENT, &extent);
  // The extent is no dispatch property, so it goes under negative keys, which cannot meet a
  // dispid: -1 is the width and -2 the height.
  values[-1] = extent.cx;
  values[-2] = extent.cy;
  return values;
}

// Saves with the clear argument true, so a successful call also leaves the control clean. Tests
// that look at the dirty flag afterwards must set it again with InitNew. The check is an EXPECT
// because an ASSERT cannot return from a function that has a result.
Bytes SaveRecord(CVumara2& control) {
  MemoryStream stream;
  EXPECT_EQ(control.Persistence().Save(&stream, true), S_OK);
  return stream.Bytes();
}

// Each call wraps the bytes in a new stream, so the load starts at offset 0. `end` chooses how the
// stream answers a read that passes its end, which matters for cut records. Tests that need the
// position afterwards build their own stream.
HRESULT LoadRecord(CVumara2& control, const Bytes& record,
                   MemoryStream::EndOfStream end = MemoryStream::EndOfStream::kShortReadsReportFalse) {
  MemoryStream stream(record, end);
  return control.Persistence().Load(&stream);
}

class PersistenceTest : public ::testing::Test {
 protected:
  // Must stay above control_: the control is constructed with this clock, and the declaration
  // order makes the clock exist first and go last.
  platform::ManualClock clock_;
  CVumara2 control_{clock_};
};

TEST_F(PersistenceTest, ANewControlSavesTheDocumentedRecord) {
  uint64_t size = 0;
  ASSERT_EQ(control_.Persistence().GetSizeMax(&size), S_OK);
  EXPECT_EQ(size, persist::kRecordSize);
  const Bytes record = SaveRecord(control_);
  EXPECT_EQ(record.size(), persist::kRecordSize);
  EXPECT_EQ(ToHex(record), ToHex(NewControlRecord()));
  // While the current layout is the hosts' one, that is their record.
  if (persist::kRecordVersion == persist::kRecordLayouts[0].version) {
    EXPECT_EQ(ToHex(record), ToHex(FromHex(kDefaultRecord)));
  }
}

// Applies a set of property values through the puts.
struct PropertySet {
  // Applied in this order after the extent. Values may lie outside a property's bounds, because
  // the expectations are read back from the control and not taken from here.
  std::vector<std::pair<int, int64_t>> puts;  // dispid, value (through the dispatch)
  SIZEL extent{5080, 5080};
};

// An ASSERT here returns from this helper and not from the test that called it, so the test goes
// on with a partly set control after a failure.
void Apply(CVumara2& control, const PropertySet& set) {
  SIZEL extent = set.extent;
  ASSERT_EQ(control.SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  for (const auto& [dispid, value] : set.puts) {
    // Gives the value the property's own type, so no conversion comes between the test and the
    // put. Foreign types have their own tests below.
    const VARTYPE type = persist::PropertyType(dispid);
    ASSERT_EQ(control.Properties().PutProperty(dispid, persist::Variant::Integer(type, value)), S_OK) << dispid;
  }
}

TEST_F(PersistenceTest, SavedRecordsLoadBackAsTheyWereExceptHighPoint) {
  std::vector<PropertySet> sets = {
      {{{25, 70}, {26, 90}}},  // MidPoint 70 comes back; HighPoint stays at the new control's 80
      {{{11, 0x123456}, {13, 0x80000005}, {24, 3}, {31, -4}, {32, 0}, {33, 0}, {37, -1}}, {1000, 2000}},
      {{{12, 9}, {36, 7}, {34, -1}, {35, 1}, {28, 1}, {29, 1}, {20, 0}, {21, 500}}, {-7, 0}},
      {{{24, 16384}, {22, 0}, {23, 0}, {27, 0}, {32, -1}, {33, 1}}},
  };
  // The seed is fixed and the generator's sequence is set by the standard, so a failing set number
  // names the same values on the next run.
  std::mt19937 random(1234);
  for (int i = 0; i < 20; ++i) {
    PropertySet set;
    for (int dispid : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 34, 35, 36}) {
      // About half the properties are left at their defaults in each set. The remainder is cast to
      // a signed type before 100 is taken off; otherwise a remainder of 20 would wrap to a huge
      // unsigned number instead of giving -80. The range is -100 to 1899, so it reaches past both
      // ends of the clamped properties.
      if (random() % 2 != 0) set.puts.emplace_back(dispid, static_cast<int32_t>(random() % 2000) - 100);
    }
    // The two timer switches get -1, 0 or 1 in every random set, so both the running and the
    // stopped state of their workers go through the load.
    for (int dispid : {32, 33}) set.puts.emplace_back(dispid, static_cast<int16_t>(random() % 3) - 1);
    set.extent = SIZEL{static_cast<LONG>(random() % 20000), static_cast<LONG>(random() % 20000)};
    sets.push_back(set);
  }

  for (size_t i = 0; i < sets.size(); ++i) {
    SCOPED_TRACE(i);
    CVumara2 source(clock_);
    Apply(source, sets[i]);
    const Bytes record = SaveRecord(source);
    ASSERT_EQ(record.size(), persist::kRecordSize);

    CVumara2 loaded(clock_);
    ASSERT_EQ(LoadRecord(loaded, record), S_OK);
    // The expectation comes from the source control, after its puts have clamped: a MidPoint put
    // of 1899 is 100 in the source, in the record and in the loaded control.
    std::map<int, int64_t> want = Snapshot(source);
    want[26] = 80;  // HighPoint is not in the record
    EXPECT_EQ(Snapshot(loaded), want);
    // Saving again compares at the level of bytes, which also covers tags and the repeated
    // LineCount entry that a snapshot of values cannot show.
    EXPECT_EQ(ToHex(SaveRecord(loaded)), ToHex(record));
  }
}

TEST_F(PersistenceTest, BothLineCountEntriesAreAppliedInOrder) {
  Bytes record = FromHex(kDefaultRecord);
  // The low byte of each entry's value, behind its 2-byte tag. With 50 first and 60 second, the
  // final count tells which put came last: 60 means the second one replaced the first.
  record[90 + 2] = 50;  // entry 16
  record[96 + 2] = 60;  // entry 17, also LineCount
  ASSERT_EQ(LoadRecord(control_, record), S_OK);
  LONG count = 0;
  LONG mid = 0;
  control_.get_LineCount(&count);
  control_.get_MidPoint(&mid);
  EXPECT_EQ(count, 60);
  EXPECT_EQ(mid, 60);
}

// A record of the hosts' layout (version 2048) loads under every version word
// up to 2048, and under none above the newest layout's.
TEST_F(PersistenceTest, VersionWordsAboveTheNewestLayoutAreRefusedBeforeAnything) {
  struct Case {
    uint32_t version;
    HRESULT expected;
  };
  // 0x800 is 2048, the version of the layout used for the body. The cases just above the newest
  // version and at the largest 32-bit value check that the word is compared as an unsigned number;
  // as a signed one 0xFFFFFFFF would be -1 and would pass.
  const Case cases[] = {
      {persist::kRecordVersion + 1, E_FAIL}, {0xFFFFFFFF, E_FAIL}, {0x800, S_OK}, {0, S_OK}, {1, S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CVumara2 control(clock_);
    // Marks the control dirty, so the flag tells the outcomes apart afterwards: an accepted load
    // clears it and a refused one leaves it set.
    control.Persistence().InitNew();
    // The version word is followed by the width 0x10 and the height 0x20, far from the default
    // 5080, so an extent read from a refused record would show up in the snapshot.
    Bytes record = RecordBuilder().U32(c.version).Raw({0x10, 0, 0, 0, 0x20, 0, 0, 0}).bytes;
    const Bytes defaults = FromHex(kDefaultRecord);
    // The first 12 bytes of the default record, its version and extent, are replaced by the ones
    // just built; the value entries follow unchanged.
    record.insert(record.end(), defaults.begin() + 12, defaults.end());
    const std::map<int, int64_t> before = Snapshot(control);
    EXPECT_EQ(LoadRecord(control, record), c.expected);
    if (c.expected == S_OK) {
      EXPECT_EQ(Snapshot(control)[-1], 0x10);
      EXPECT_EQ(control.Persistence().IsDirty(), S_FALSE);
    } else {
      EXPECT_EQ(Snapshot(control), before);
      EXPECT_EQ(control.Persistence().IsDirty(), S_OK);
    }
  }
}

TEST_F(PersistenceTest, ARecordCutAnywhereAppliesTheCompleteEntriesAndFails) {
  // A source whose every entry differs from a new control's.
  CVumara2 source(clock_);
  // HighPoint, dispid 26, is missing from the puts because the record has no entry for it.
  Apply(source, PropertySet{{{11, 1}, {12, 2},  {13, 3},  {14, 4}, {15, 5}, {16, 6},  {17, 7},  {18, 8},
                             {19, 9}, {20, 10}, {21, 11}, {22, 3}, {23, 2}, {24, 50}, {25, 13}, {27, 2},
                             {28, 1}, {29, 1},  {31, 5},  {32, 0}, {33, 0}, {34, 1},  {35, 1},  {36, 2}},
                            {4000, 3000}});
  const Bytes record = SaveRecord(source);
  const std::map<int, int64_t> full = Snapshot(source);

  // Where each entry ends in the record, and what it sets.
  struct Entry {
    // The offset just after the entry's last byte, so an entry is complete when `end` is not
    // greater than the length of the cut record.
    size_t end;
    std::vector<int> sets;
  };
  // The entries stand in record order with rising ends, which the loop below relies on. The one
  // ending at 102 sets nothing new: it is the second LineCount, and the entry before it has
  // already given the same count. Width and height are separate entries, so a record cut at 8
  // changes the width alone.
  const std::vector<Entry> entries = {{8, {-1}},   {12, {-2}},  {18, {11}},  {24, {12}},  {30, {13}},  {36, {14}},
                                      {42, {15}},  {48, {16}},  {54, {17}},  {60, {18}},  {66, {19}},  {72, {20}},
                                      {78, {21}},  {84, {22}},  {90, {23}},  {96, {24}},  {102, {}},   {108, {25}},
                                      {114, {27}}, {120, {28}}, {126, {29}}, {132, {31}}, {136, {32}}, {140, {33}},
                                      {146, {34}}, {152, {35}}, {158, {36}}, {162, {37}}};

  for (auto end : {MemoryStream::EndOfStream::kShortReadsReportFalse, MemoryStream::EndOfStream::kShortReadsSucceed}) {
    // Covers each length from the empty record to one byte short of the whole. With 20 bytes, the
    // entries ending at 8, 12 and 18 are complete, so width, height and BackColor come from the
    // source; the two bytes of BorderStyle's tag that remain change nothing.
    for (size_t length = 0; length < record.size(); ++length) {
      SCOPED_TRACE(length);
      CVumara2 control(clock_);
      control.Persistence().InitNew();
      // Starts from what the control holds before the load and overlays the complete entries,
      // since a failed load neither rolls back nor resets what it has not reached.
      std::map<int, int64_t> want = Snapshot(control);
      for (const Entry& e : entries) {
        if (e.end > length) break;
        for (int dispid : e.sets) want[dispid] = full.at(dispid);
      }
      // The expected result is the same for both kinds of stream, so the load has to find a cut by
      // the number of bytes it got and cannot rely on the stream's result code.
      EXPECT_EQ(LoadRecord(control, Bytes(record.begin(), record.begin() + static_cast<long>(length)), end), E_FAIL);
      EXPECT_EQ(Snapshot(control), want);
      EXPECT_EQ(control.Persistence().IsDirty(), S_OK) << "a failed load keeps the dirty flag";
    }
  }
}

TEST_F(PersistenceTest, ForeignTagsConvertAsTheAutomationLayerDoes) {
  struct Case {
    const char* name;
    Bytes entry;
    HRESULT expected;
    LONG lineCount;  // after a successful load
  };
  // Writes the tag and then the low `size` bytes of the payload, low byte first. A negative value
  // is passed as its bit pattern: 0xFFFE in two bytes is a VT_I2 of -2.
  auto fixed = [](VARTYPE tag, uint64_t payload, int size) {
    RecordBuilder b;
    b.U16(tag);
    for (int i = 0; i < size; ++i) b.bytes.push_back(static_cast<uint8_t>(payload >> (8 * i)));
    return b.bytes;
  };
  // Copies the bits of the double through memcpy, which is the defined way to get at them; a cast
  // would convert the number instead. `fixed` then writes them as an 8-byte payload.
  auto real = [&](VARTYPE tag, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return fixed(tag, bits, 8);
  };
  auto single = [&](float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return fixed(VT_R4, bits, 4);
  };
  auto text = [](VARTYPE tag, const std::u16string& s, bool terminated = true) {
    return RecordBuilder().Str(tag, s, terminated).bytes;
  };
  // Conversion comes first and the put's clamp second. A VT_I2 of -2 converts and is raised to 3,
  // and 0x7FFFFFFF converts and is lowered to 16384, but 0x80000000 does not fit a LONG and fails
  // before the put could clamp it. Halves go to the even neighbour: 50.5 gives 50, 51.5 gives 52,
  // and 2147483647.5 would give 2147483648, which is out of range. VT_CY counts ten-thousandths,
  // so 505000 is 50.5. String tags must be readable as strings and also convertible, which
  // VT_EMPTY and VT_NULL are not.
  const Case cases[] = {
      {"VT_I2", fixed(VT_I2, 50, 2), S_OK, 50},
      {"VT_I2 negative", fixed(VT_I2, 0xFFFE, 2), S_OK, 3},
      {"VT_UI1", fixed(VT_UI1, 200, 1), S_OK, 200},
      {"VT_I1", fixed(VT_I1, 0x80, 1), S_OK, 3},
      {"VT_UI2", fixed(VT_UI2, 0xFFFF, 2), S_OK, 16384},  // clamped by the put's bound
      {"VT_INT", fixed(VT_INT, 42, 4), S_OK, 42},
      {"VT_UINT", fixed(VT_UINT, 43, 4), S_OK, 43},
      {"VT_UI4 fits", fixed(VT_UI4, 0x7FFFFFFF, 4), S_OK, 16384},
      {"VT_UI4 overflows", fixed(VT_UI4, 0x80000000, 4), E_FAIL, 0},
      {"VT_I8 fits", fixed(VT_I8, 44, 8), S_OK, 44},
      {"VT_I8 overflows", fixed(VT_I8, 1ull << 40, 8), E_FAIL, 0},
      {"VT_UI8 overflows", fixed(VT_UI8, ~0ull, 8), E_FAIL, 0},
      {"VT_R8 half to even, down", real(VT_R8, 50.5), S_OK, 50},
      {"VT_R8 half to even, up", real(VT_R8, 51.5), S_OK, 52},
      {"VT_R8 below half", real(VT_R8, 51.49), S_OK, 51},
      {"VT_R8 overflows", real(VT_R8, 2147483647.5), E_FAIL, 0},
      {"VT_R8 NaN", real(VT_R8, std::nan("")), E_FAIL, 0},
      {"VT_DATE", real(VT_DATE, 60.0), S_OK, 60},
      {"VT_R4", single(49.5f), S_OK, 50},
      {"VT_CY 50.5", fixed(VT_CY, 505000, 8), S_OK, 50},
      {"VT_CY 51.5", fixed(VT_CY, 515000, 8), S_OK, 52},
      {"VT_BOOL true", fixed(VT_BOOL, 0xFFFF, 2), S_OK, 3},
      {"VT_ERROR", fixed(VT_ERROR, 7, 4), E_FAIL, 0},
      {"string number", text(VT_BSTR, u"42"), S_OK, 42},
      {"string with blanks and exponent", text(VT_BSTR, u" 4.25e1 "), S_OK, 42},
      {"string, no terminator", text(VT_BSTR, u"77", false), S_OK, 77},
      {"string with a plus sign", text(VT_BSTR, u"+.5e2"), S_OK, 50},
      {"string with a thousands separator", text(VT_BSTR, u"1,000"), E_FAIL, 0},
      {"string beyond the range", text(VT_BSTR, u"1e400"), E_FAIL, 0},
      {"string below the range", text(VT_BSTR, u"1e-400"), E_FAIL, 0},
      {"string of a subnormal number", text(VT_BSTR, u"2.2250738585072011e-308"), S_OK, 3},
      {"string that is no number", text(VT_BSTR, u"forty"), E_FAIL, 0},
      {"empty string", text(VT_BSTR, u""), E_FAIL, 0},
      {"no string", RecordBuilder().U16(VT_BSTR).U32(0).bytes, E_FAIL, 0},
      {"string of another tag", text(VT_EMPTY, u"42"), E_FAIL, 0},
      {"string under VT_DECIMAL", text(VT_DECIMAL, u"42"), S_OK, 42},
      {"string under VT_DECIMAL, half to even", text(VT_DECIMAL, u"42.5"), S_OK, 42},
      {"string under VT_DECIMAL beyond 32 bits", text(VT_DECIMAL, u"1e12"), E_FAIL, 0},
      {"string under VT_DECIMAL that is no number", text(VT_DECIMAL, u"forty"), E_FAIL, 0},
      {"string under VT_NULL", text(VT_NULL, u"42"), E_FAIL, 0},
      {"string of an unknown tag", text(0x0FFF, u"42"), E_FAIL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVumara2 control(clock_);
    // 9 is neither the default 100 nor a value of any case, so finding it after a failed load
    // shows that no LineCount put ran.
    control.put_LineCount(9);
    EXPECT_EQ(LoadRecord(control, WithLineCountEntries(c.entry)), c.expected);
    LONG count = 0;
    control.get_LineCount(&count);
    EXPECT_EQ(count, c.expected == S_OK ? c.lineCount : 9);
    LONG mid = 0;
    control.get_MidPoint(&mid);
    // MidPoint lies behind both replaced entries, so 61 also shows that each entry took exactly
    // its own bytes. One byte too many or too few would shift the following tags. A failed load
    // stops before it and leaves the default 60.
    EXPECT_EQ(mid, c.expected == S_OK ? 61 : 60);
  }
}

TEST_F(PersistenceTest, ColoursAndBooleansConvertToTheirOwnTypes) {
  struct Case {
    const char* name;
    size_t offset;  // of the entry replaced (6 bytes in the default record)
    Bytes entry;
    HRESULT expected;
    int dispid;
    int64_t value;
  };
  // A colour is unsigned, so a VT_I4 of -1 has no value in its type and fails, although the same
  // 32 bits as the string 4294967295 are accepted. The failing case expects 0, the BackColor of a
  // new control, because the load ends at that first value entry.
  const Case cases[] = {
      {"colour from a small VT_I4", 12, RecordBuilder().U16(VT_I4).U32(255).bytes, S_OK, 11, 255},
      {"colour from a negative VT_I4", 12, RecordBuilder().U16(VT_I4).U32(0xFFFFFFFF).bytes, E_FAIL, 11, 0},
      {"colour from a string", 12, RecordBuilder().Str(VT_BSTR, u"4294967295").bytes, S_OK, 11, 0xFFFFFFFF},
      {"enumeration from VT_UI4", 18, RecordBuilder().U16(VT_UI4).U32(2).bytes, S_OK, 12, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes record = FromHex(kDefaultRecord);
    // Takes out the whole 6-byte entry, tag and value, before the new one goes in at the same
    // place. The replacement may be longer, since the load reads entries one after another and not
    // at fixed offsets.
    record.erase(record.begin() + static_cast<long>(c.offset), record.begin() + static_cast<long>(c.offset) + 6);
    record.insert(record.begin() + static_cast<long>(c.offset), c.entry.begin(), c.entry.end());
    CVumara2 control(clock_);
    EXPECT_EQ(LoadRecord(control, record), c.expected);
    EXPECT_EQ(Snapshot(control)[c.dispid], c.value);
  }

  // AutoRepaint (offset 132) from a VT_I4 5 and from "false".
  for (auto [entry, expected] : {std::pair{RecordBuilder().U16(VT_I4).U32(5).bytes, int64_t{VARIANT_TRUE}},
                                 std::pair{RecordBuilder().Str(VT_BSTR, u"False").bytes, int64_t{0}},
                                 std::pair{RecordBuilder().U16(VT_UI1).Raw({0}).bytes, int64_t{0}}}) {
    Bytes record = FromHex(kDefaultRecord);
    // A boolean entry has 4 bytes, a 2-byte tag and a 2-byte value, not the 6 of the other fixed
    // entries.
    record.erase(record.begin() + 132, record.begin() + 136);
    record.insert(record.begin() + 132, entry.begin(), entry.end());
    CVumara2 control(clock_);
    EXPECT_EQ(LoadRecord(control, record), S_OK);
    // A converted number becomes a true boolean: the 5 arrives as VARIANT_TRUE, which is -1. That
    // differs from a VT_BOOL entry, whose stored 1 in the default record stays 1.
    EXPECT_EQ(Snapshot(control)[32], expected);
  }
}

TEST_F(PersistenceTest, AnObjectTagEndsTheLoadWithoutReadingFurther) {
  for (VARTYPE tag : {VT_UNKNOWN, VT_DISPATCH}) {
    Bytes entry = RecordBuilder().U16(tag).bytes;
    // The rest of the record follows the bare tags, so there are bytes left to read and the
    // position can show whether the load went on.
    const Bytes record = WithLineCountEntries(entry);
    MemoryStream stream(record);
    CVumara2 control(clock_);
    EXPECT_EQ(control.Persistence().Load(&stream), E_FAIL);
    EXPECT_EQ(stream.Position(), 92u) << "the tag of entry 16 is the last thing read";
  }
  // A string longer than any property takes is refused at its count.
  const Bytes record = WithLineCountEntries(RecordBuilder().U16(VT_BSTR).U32(0xFFFFFFFF).bytes);
  MemoryStream stream(record);
  EXPECT_EQ(control_.Persistence().Load(&stream), E_FAIL);
  // Entry 16 starts at 90; its tag takes 2 bytes and its count 4. The load stops there, before it
  // reads a character or needs room for the 4 GB the count claims.
  EXPECT_EQ(stream.Position(), 96u);
}

TEST_F(PersistenceTest, LoadingRunsThePutsWithTheirSideEffects) {
  VUMARA_NEEDS_THREADS();
  ASSERT_FALSE(control_.RepaintTimer().IsRunning());
  ASSERT_EQ(LoadRecord(control_, FromHex(kDefaultRecord)), S_OK);
  // AutoRepaint 1 starts the repaint timer at 10 ms before any activation.
  EXPECT_TRUE(control_.RepaintTimer().IsRunning());
  EXPECT_EQ(control_.RepaintTimer().Period(), 10u);

  // ShowTicks false (offset 136) stops the tick timer; AutoSize true, the
  // last entry, snaps the loaded extent through its put.
  Bytes record = FromHex(kDefaultRecord);
  // TickReleaseTime stands earlier in the record, at 72, and its put starts the tick timer. The
  // ShowTicks entry comes later and so has the last word; with the two in the other order the
  // timer would be left running.
  record[136 + 2] = 0;
  record[158 + 2] = 1;                 // AutoSize true, last
  // 0x2710 is 10000, low byte first. The upper two bytes of each value are already 0 in the
  // default record.
  record[4] = 0x10, record[5] = 0x27;  // width 10000
  record[8] = 0x10, record[9] = 0x27;  // height 10000
  CVumara2 control(clock_);
  ASSERT_EQ(LoadRecord(control, record), S_OK);
  EXPECT_FALSE(control.Lines().IsRunning());
  // AutoSize's put re-applies the extent, which snaps it now.
  SIZEL extent{};
  control.GetExtent(DVASPECT_CONTENT, &extent);
  SIZEL pixels{};
  host::HimetricToPixels(&extent, &pixels);
  // An extent counts hundredths of a millimetre, so at 96 pixels an inch 10000 becomes 10000 * 96
  // / 2540 = 377.95, rounded to 378. The loaded extent must equal what SnapSize makes of that
  // size.
  EXPECT_EQ(pixels.cx, control.SnapSize(378, 378).cx);
  EXPECT_EQ(pixels.cy, control.SnapSize(378, 378).cy);
}

// A record stream that counts the repaints of an active control between its
// reads: each read looks whether the window's corner pixel still holds the
// mark the previous read left there, then marks it again.
class PaintCountingStream final : public persist::RecordStream {
 public:
  static constexpr COLORREF kMark = 0x00ABCDEF;  // no colour of a frame here
  // Marks the window at once, so a repaint before the first read counts too. Mark uses window_,
  // which is set by then because the members are initialised before the body runs. The window is
  // borrowed and must outlive the stream.
  PaintCountingStream(Bytes bytes, gfx::Window* window) : inner_(std::move(bytes)), window_(window) { Mark(); }
  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    // Several repaints between two reads count as one, because they leave the same lost mark. A
    // repaint after the last read is not counted here; the test finds it by calling Marked itself.
    if (!Marked()) ++paints;
    Mark();
    return inner_.Read(buffer, count, read);
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    return inner_.Write(buffer, count, written);
  }
  // A COLORREF has red in its low byte and the raster has blue there, so the outer bytes change
  // places: the mark 0x00ABCDEF is read back as 0x00EFCDAB. A window without pixels counts as not
  // marked.
  bool Marked() const {
    std::vector<uint32_t> pixels;
    gfx::ReadWindowPixels(window_, &pixels);
    // The raster's pixels are 0x00RRGGBB.
    return !pixels.empty() && pixels[0] == ((kMark & 0xFF) << 16 | (kMark & 0xFF00) | (kMark >> 16));
  }
  int paints = 0;

 private:
  void Mark() {
    gfx::Dc dc = gfx::GetDc(window_);
    gfx::SetBkColor(dc, kMark);
    // The right and bottom edges of a RECT are exclusive, so this fills just the pixel at 0, 0.
    gfx::FillOpaque(dc, RECT{0, 0, 1, 1});
    gfx::ReleaseDc(window_, dc);
  }
  MemoryStream inner_;
  gfx::Window* window_;
};

// Each colour, geometry and look entry of a record repaints an active
// control through its put; a load paints once, when all are applied, with
// what they give together. A load that fails halfway paints what it
// applied.
TEST_F(PersistenceTest, ALoadPaintsAnActiveControlOnceAtItsEnd) {
  testing::TestSite site;
  control_.SetClientSite(&site);
  ASSERT_EQ(control_.DoVerb(host::kVerbInPlaceActivate), S_OK);
  Bytes record = FromHex(kDefaultRecord);
  record[12 + 2] = 0x40;  // BackColor 0x000040
  // The whole record succeeds, while 102 bytes end right behind the second LineCount entry, so the
  // read of MidPoint's tag fails with the colours already applied.
  for (const size_t length : {record.size(), size_t{102}}) {
    SCOPED_TRACE(length);
    PaintCountingStream stream(Bytes(record.begin(), record.begin() + static_cast<ptrdiff_t>(length)),
                               control_.FrameWindow());
    EXPECT_EQ(control_.Persistence().Load(&stream), length == record.size() ? S_OK : E_FAIL);
    EXPECT_EQ(stream.paints, 0) << "repaints while the entries were applied";
    // Together with the count of 0 this places the painting after the last read: no mark was lost
    // between reads, yet the final one is gone.
    EXPECT_FALSE(stream.Marked()) << "the loaded record's frame";
    std::vector<uint32_t> pixels;
    gfx::ReadWindowPixels(control_.FrameWindow(), &pixels);
    // 0x000040 as a COLORREF is red 0x40, which the raster holds as 0x400000.
    EXPECT_EQ(pixels[0], 0x400000u) << "in the loaded BackColor";
  }
  // The site is a local that ends with the test body, while the control lives on in the fixture.
  // The control is deactivated while the site still exists and only then detached from it.
  control_.InPlaceDeactivate();
  control_.SetClientSite(nullptr);
}

TEST_F(PersistenceTest, TheDirtyFlagFollowsInitNewLoadAndSaveOnly) {
  auto& p = control_.Persistence();
  EXPECT_EQ(p.IsDirty(), S_FALSE);
  EXPECT_EQ(p.InitNew(), S_OK);
  EXPECT_EQ(p.IsDirty(), S_OK);
  MemoryStream kept;
  EXPECT_EQ(p.Save(&kept, false), S_OK);
  EXPECT_EQ(p.IsDirty(), S_OK);
  MemoryStream cleared;
  EXPECT_EQ(p.Save(&cleared, true), S_OK);
  EXPECT_EQ(p.IsDirty(), S_FALSE);
  control_.put_BackColor(0x123456);
  control_.put_LineCount(20);
  EXPECT_EQ(p.IsDirty(), S_FALSE) << "property writes do not mark the control";
  // The flag is clean at this point, so it has to be set again before the load can show that it
  // clears it.
  p.InitNew();
  EXPECT_EQ(LoadRecord(control_, FromHex(kDefaultRecord)), S_OK);
  EXPECT_EQ(p.IsDirty(), S_FALSE);
}

// A stream that fails from a byte offset on, for reading or for writing.
class FaultyStream final : public persist::RecordStream {
 public:
  // `failAt` is measured from the start of the stream. For writing, `bytes` is passed empty,
  // because Write appends while the position counts from 0.
  FaultyStream(Bytes bytes, size_t failAt, HRESULT error) : bytes_(std::move(bytes)), failAt_(failAt), error_(error) {}

  HRESULT Read(void* buffer, ULONG count, ULONG* read) override {
    *read = 0;
    // A request that would cross the limit fails as a whole and moves nothing. With a limit of 14,
    // the tag at 12 is still read, since 12 + 2 is not above 14, and the payload behind it fails.
    if (position_ + count > failAt_) return error_;
    const size_t n = std::min<size_t>(count, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    *read = static_cast<ULONG>(n);
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    *written = 0;
    if (position_ + count > failAt_) {
      if (!shortWrites) return error_;
      // A short write stores what fits and reports success with the smaller count. The subtraction
      // cannot wrap, because the position is never moved past the limit; once it is there, later
      // writes store 0 bytes.
      count = static_cast<ULONG>(failAt_ - position_);
    }
    const auto* b = static_cast<const uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), b, b + count);
    position_ += count;
    *written = count;
    return S_OK;
  }

  bool shortWrites = false;
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t position_ = 0;
  size_t failAt_;
  HRESULT error_;
};

TEST_F(PersistenceTest, StreamFailuresEndLoadAndSaveAsDocumented) {
  struct LoadCase {
    size_t failAt;
    HRESULT expected;
    LONG width;  // of the extent afterwards
  };
  // The version word and the raw entries give the stream's own error; a
  // value entry's tag or payload gives E_FAIL; earlier entries stay.
  const LoadCase loads[] = {{0, STG_E_READFAULT, 5080}, {4, STG_E_READFAULT, 5080}, {8, STG_E_READFAULT, 4000},
                            {12, E_FAIL, 4000},         {14, E_FAIL, 4000},         {92, E_FAIL, 4000}};
  CVumara2 source(clock_);
  SIZEL extent{4000, 3000};
  source.SetExtent(DVASPECT_CONTENT, &extent);
  const Bytes record = SaveRecord(source);
  for (const LoadCase& c : loads) {
    SCOPED_TRACE(c.failAt);
    CVumara2 control(clock_);
    FaultyStream stream(record, c.failAt, STG_E_READFAULT);
    EXPECT_EQ(control.Persistence().Load(&stream), c.expected);
    EXPECT_EQ(Snapshot(control)[-1], c.width);
  }

  for (bool shortWrites : {false, true}) {
    // Some limits fall between entries and some inside one: 10 splits the height, 100 the second
    // LineCount and 161 the AutoSize entry. A stream that writes short without an error must still
    // make the save fail, and then the result is STG_E_MEDIUMFULL.
    for (size_t failAt : {0u, 4u, 10u, 12u, 100u, 161u}) {
      SCOPED_TRACE(failAt);
      FaultyStream stream({}, failAt, STG_E_WRITEFAULT);
      stream.shortWrites = shortWrites;
      // Sets the flag before each save. The save asks for it to be cleared, so finding it set
      // afterwards shows that a failed save does not clear it.
      control_.Persistence().InitNew();
      EXPECT_EQ(control_.Persistence().Save(&stream, true), shortWrites ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT);
      EXPECT_EQ(control_.Persistence().IsDirty(), S_OK);
      // What was written is the start of the record.
      const Bytes full = NewControlRecord();
      // Must come before the comparison: std::equal takes its length from the first range alone
      // and would read past the full record if too much had been written.
      ASSERT_LE(stream.bytes().size(), failAt);
      EXPECT_TRUE(std::equal(stream.bytes().begin(), stream.bytes().end(), full.begin()));
    }
  }

  // The casts pick the overload. Load and Save also take a storage, so a bare nullptr would be
  // ambiguous.
  EXPECT_EQ(control_.Persistence().Load(static_cast<persist::RecordStream*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(control_.Persistence().Save(static_cast<persist::RecordStream*>(nullptr), true), E_INVALIDARG);
  EXPECT_EQ(control_.Persistence().GetSizeMax(nullptr), E_POINTER);
}

// A dispatch whose get or put fails at one dispid, over a real control.
class FailingDispatch final : public persist::PropertyDispatch {
 public:
  // Keeps a reference to the inner dispatch, which must outlive this object. E_UNEXPECTED differs
  // from the E_FAIL the tests expect, so a result passed through unchanged would be noticed.
  FailingDispatch(persist::PropertyDispatch& inner, persist::DispId failing) : inner_(inner), failing_(failing) {}
  HRESULT GetProperty(persist::DispId dispid, persist::Variant* value) override {
    return dispid == failing_ ? E_UNEXPECTED : inner_.GetProperty(dispid, value);
  }
  HRESULT PutProperty(persist::DispId dispid, const persist::Variant& value) override {
    return dispid == failing_ ? E_UNEXPECTED : inner_.PutProperty(dispid, value);
  }

 private:
  persist::PropertyDispatch& inner_;
  persist::DispId failing_;
};

TEST_F(PersistenceTest, FailingGetsAndPutsEndWithEFail) {
  SIZEL extent{5080, 5080};
  FailingDispatch dispatch(control_.Properties(), 22);  // SpotHeight, entry 14 at offset 78
  persist::PropertyPersistence persistence(dispatch, extent);

  MemoryStream saved;
  EXPECT_EQ(persistence.Save(&saved, true), E_FAIL);
  const Bytes full = NewControlRecord();
  // The 78 bytes in front of SpotHeight are out before its get fails, and they stay in the stream.
  // GetSizeMax runs into the same get and still reports the size it had added up to then.
  EXPECT_EQ(ToHex(saved.Bytes()), ToHex(Bytes(full.begin(), full.begin() + 78)));
  uint64_t size = 0;
  EXPECT_EQ(persistence.GetSizeMax(&size), E_FAIL);
  EXPECT_EQ(size, 78u);

  Bytes record = FromHex(kDefaultRecord);
  // 300 is 0x012C, so the low byte 0x2C goes first. One changed value in front of the failing
  // entry and one behind it show on which side the load stopped.
  record[66 + 2] = 0x2C;  // TickDelayTime 300, before the failing entry
  record[66 + 3] = 0x01;
  record[84 + 2] = 0x07;  // SpotInterval 7, after it
  MemoryStream stream(record);
  EXPECT_EQ(persistence.Load(&stream), E_FAIL);
  // SpotHeight's entry covers 78 to 84 and is read completely, since it is the put that fails and
  // not the read.
  EXPECT_EQ(stream.Position(), 84u) << "nothing after the failing entry is read";
  LONG delay = 0, interval = 0;
  control_.get_TickDelayTime(&delay);
  control_.get_SpotInterval(&interval);
  EXPECT_EQ(delay, 300);
  EXPECT_EQ(interval, 1);

  persist::Variant v;
  // Dispid 38 takes no put and 30 no get. Such an answer is what lets Snapshot pass over gaps in
  // the range.
  EXPECT_EQ(control_.Properties().PutProperty(38, persist::Variant::I4(1)), persist::kDispMemberNotFound);
  EXPECT_EQ(control_.Properties().GetProperty(30, &v), persist::kDispMemberNotFound);
}

// A storage of named streams in memory.
class MemoryStorage final : public persist::RecordStorage {
 public:
  struct Opened {
    std::u16string name;
    DWORD mode;
  };
  std::map<std::u16string, Bytes> streams;
  // Calls are logged before their outcome is known, so failed opens and creates appear here too.
  std::vector<Opened> opened;
  HRESULT createError = S_OK;

  HRESULT OpenStream(const char16_t* name, DWORD mode, std::unique_ptr<persist::RecordStream>* stream) override {
    opened.push_back({name, mode});
    auto it = streams.find(name);
    if (it == streams.end()) return STG_E_FILENOTFOUND;
    *stream = std::make_unique<MemoryStream>(it->second);
    return S_OK;
  }
  HRESULT CreateStream(const char16_t* name, DWORD mode, std::unique_ptr<persist::RecordStream>* stream) override {
    opened.push_back({name, mode});
    // Returns before the map is indexed, so a refused create leaves no empty stream behind.
    if (FAILED(createError)) return createError;
    *stream = std::make_unique<Writer>(&streams[name]);
    return S_OK;
  }

 private:
  // Writes straight into the storage's bytes.
  class Writer final : public persist::RecordStream {
   public:
    // Clears the bytes, so creating a stream under an existing name replaces its contents instead
    // of appending. The pointer leads into a std::map element, which stays in place when other
    // streams are added, but the storage must outlive the writer.
    explicit Writer(Bytes* bytes) : bytes_(bytes) { bytes_->clear(); }
    HRESULT Read(void*, ULONG, ULONG* read) override {
      *read = 0;
      return S_FALSE;
    }
    HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
      const auto* b = static_cast<const uint8_t*>(buffer);
      bytes_->insert(bytes_->end(), b, b + count);
      *written = count;
      return S_OK;
    }

   private:
    Bytes* bytes_;
  };
};

TEST_F(PersistenceTest, StoragesHoldTheSameRecordInContents) {
  MemoryStorage storage;
  control_.Persistence().InitNew(&storage);
  ASSERT_EQ(control_.Persistence().Save(&storage, true), S_OK);
  EXPECT_EQ(control_.Persistence().IsDirty(), S_FALSE);
  // One entry means the save went straight to creating the stream, without trying to open an old
  // one first.
  ASSERT_EQ(storage.opened.size(), 1u);
  EXPECT_TRUE(storage.opened[0].name == u"Contents");
  EXPECT_EQ(storage.opened[0].mode, 0x1012u);
  EXPECT_EQ(ToHex(storage.streams[u"Contents"]), ToHex(NewControlRecord()));

  CVumara2 loaded(clock_);
  // Changes the stored bytes directly, at the low byte of BackColor's value, so the loaded 0x42
  // can have come only from this stream and not from a default.
  storage.streams[u"Contents"][12 + 2] = 0x42;  // BackColor 0x42
  ASSERT_EQ(loaded.Persistence().Load(&storage), S_OK);
  EXPECT_EQ(storage.opened.back().mode, 0x10u);
  OLE_COLOR back = 0;
  loaded.get_BackColor(&back);
  EXPECT_EQ(back, 0x42u);

  MemoryStorage empty;
  // Errors of the storage come back unchanged from both directions, unlike a failing value entry,
  // which turns into E_FAIL.
  EXPECT_EQ(loaded.Persistence().Load(&empty), STG_E_FILENOTFOUND);
  empty.createError = STG_E_MEDIUMFULL;
  EXPECT_EQ(loaded.Persistence().Save(&empty, true), STG_E_MEDIUMFULL);
  EXPECT_EQ(loaded.Persistence().Load(static_cast<persist::RecordStorage*>(nullptr)), E_INVALIDARG);
  EXPECT_EQ(loaded.Persistence().Save(static_cast<persist::RecordStorage*>(nullptr), true), E_INVALIDARG);
  // InitNew needs no storage: a new control, marked dirty.
  ASSERT_EQ(loaded.Persistence().IsDirty(), S_FALSE);
  EXPECT_EQ(loaded.Persistence().InitNew(static_cast<persist::RecordStorage*>(nullptr)), S_OK);
  EXPECT_EQ(loaded.Persistence().IsDirty(), S_OK);
}

}  // namespace
}  // namespace vumara
