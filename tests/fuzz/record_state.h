// The record states the fuzz targets start from and check, apart from the
// fuzzer's input handling so that the native tests can hold them to what
// they promise: a record saved whole, a record loaded as a new control
// loads it, and a control brought back to a new control's state.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "control/control.h"
#include "control/persistence.h"
#include "control/property_table.h"

namespace vumara::fuzz {

// Aborts with its reason, so that the fuzzer keeps the input.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline std::vector<uint8_t> SaveRecord(CVumara2& control) {
  persist::MemoryStream stream;
  Check(control.Persistence().Save(&stream, true) == S_OK, "Save failed");
  const std::vector<uint8_t>& record = stream.Bytes();
  Check(record.size() == persist::kRecordSize, "a saved record has another size than the current layout's");
  uint64_t size_max = 0;
  Check(control.Persistence().GetSizeMax(&size_max) == S_OK && size_max == record.size(), "GetSizeMax differs");
  return record;
}

// Loads a whole record into a control that may hold any state, as a new
// control loads it. A load writes the extent, then puts the values in
// record order, and while AutoSize is on (with a bar line type) each put of
// a geometry value snaps the extent to the geometry loaded so far. With
// AutoSize off first, nothing snaps before the record's own AutoSize, its
// last entry, when every other value is already the record's; everything
// else a whole record sets outright.
inline HRESULT LoadAsNew(CVumara2& control, const std::vector<uint8_t>& record) {
  control.put_AutoSize(VARIANT_FALSE);
  persist::MemoryStream stream(record);
  return control.Persistence().Load(&stream);
}

// A new control's state as its properties and extent give it, taken once
// from a new control, and put back into a control that has moved away from
// it (a cut load, any puts), property by property where it differs: cheaper
// than loading a new control's record, which runs every put and its steps.
class NewState {
 public:
  explicit NewState(CVumara2& control) {
    for (size_t i = 0; i < kPropertyCount; ++i) values_[i] = Get(control, kProperties[i]);
    control.GetExtent(DVASPECT_CONTENT, &extent_);
  }

  // `saved`, when not empty, is the record the control saved in the state
  // it is in now: the values it holds are taken from there instead of
  // asked for again. No put changes another property's value (only the
  // extent), so they hold throughout.
  void Restore(CVumara2& control, std::span<const uint8_t> saved = {}) const {
    Known known{};
    if (!saved.empty()) ReadRecord(saved, &known);
    // AutoSize first: while it is off, no put snaps the extent, so the
    // order of the rest does not matter. The line count next, and the hold
    // time put whatever it holds: it reaches the lines there are, and a line
    // the count added at any time came with a hold time of its own.
    Restore(control, dispid::AutoSize, known);
    Restore(control, dispid::LineCount, known);
    for (size_t i = 0; i < kPropertyCount; ++i) {
      const PropertyRow& row = kProperties[i];
      if (row.dispid == dispid::AutoSize || row.dispid == dispid::LineCount) continue;
      // SetFormatArray alone writes the read-only ones; no fuzzed input
      // here reaches it.
      if (row.readOnly) {
        Check(Get(control, row) == values_[i], "a read-only property changed");
        continue;
      }
      if (row.dispid == dispid::TickDelayTime) {
        Put(control, row, values_[i]);
      } else {
        Restore(control, row.dispid, known);
      }
    }
    SIZEL extent{};
    control.GetExtent(DVASPECT_CONTENT, &extent);
    if (extent.cx != extent_.cx || extent.cy != extent_.cy) {
      SIZEL fresh = extent_;
      control.SetExtent(DVASPECT_CONTENT, &fresh);
    }
    // The position rectangle follows the extent as a put of a geometry
    // value leaves it.
    control.ApplyExtent();
  }

 private:
  static int64_t Get(CVumara2& control, const PropertyRow& row) {
    persist::Variant value;
    Check(control.Properties().GetProperty(row.dispid, &value) == S_OK, "a property get failed");
    return value.integer;
  }
  static void Put(CVumara2& control, const PropertyRow& row, int64_t value) {
    const persist::Variant v = persist::Variant::Integer(VariantTypeOf(row.kind), value);
    Check(control.Properties().PutProperty(row.dispid, v) == S_OK, "a property put failed");
  }
  // The values a record gave, by row; rows it does not hold are asked for.
  struct Known {
    bool held[kPropertyCount];
    int64_t values[kPropertyCount];
  };

  // Reads the values of a record this control saved: every entry has the
  // tag of its property's automation type, so the layout is fixed.
  static void ReadRecord(std::span<const uint8_t> record, Known* known) {
    Check(record.size() == persist::kRecordSize, "a saved record has another size than the current layout's");
    size_t at = 12;  // the version word and the extent
    for (const persist::MapEntry& entry : persist::kPropertyMap) {
      if (entry.kind != persist::MapEntry::Kind::kValue) continue;
      const PropertyRow& row = *FindPropertyRow(entry.dispid);
      const VARTYPE vt = VariantTypeOf(row.kind);
      Check((record[at] | record[at + 1] << 8) == vt, "a saved record holds another tag");
      at += 2;
      uint32_t bits = 0;
      const size_t size = vt == VT_BOOL ? 2 : 4;
      for (size_t i = size; i-- > 0;) bits = bits << 8 | record[at + i];
      at += size;
      // Widened as a get widens its value: booleans and longs with their
      // sign, colours without.
      const size_t index = &row - kProperties;
      known->held[index] = true;
      known->values[index] = vt == VT_BOOL ? static_cast<int16_t>(bits)
                             : vt == VT_I4 ? static_cast<int32_t>(bits)
                                           : static_cast<int64_t>(bits);
    }
  }

  // Puts the new control's value unless the control holds it.
  void Restore(CVumara2& control, int32_t id, const Known& known) const {
    const PropertyRow& row = *FindPropertyRow(id);
    const size_t index = &row - kProperties;
    const int64_t value = values_[index];
    const int64_t now = known.held[index] ? known.values[index] : Get(control, row);
    if (now != value) Put(control, row, value);
  }

  int64_t values_[kPropertyCount];
  SIZEL extent_{};
};

// Whatever state a control reached, its record loads into a new control and
// saves back to the same bytes.
inline void CheckRecordRoundTrip(CVumara2& control, platform::Clock& clock) {
  const std::vector<uint8_t> record = SaveRecord(control);
  CVumara2 again(clock);
  persist::MemoryStream saved(record);
  Check(again.Persistence().Load(&saved) == S_OK, "a saved record does not load");
  Check(SaveRecord(again) == record, "a saved record does not load back to itself");
}

}  // namespace vumara::fuzz
