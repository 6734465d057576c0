// The record codec and the property puts, lean: one inactive control kept
// for the whole run and brought back to a new control's state before each
// input, no worker threads (thread creation is refused, so timers stay
// idle), no window. The input is a record to load, then a sequence of puts
// of any tag through the control's dispatch. Whatever the bytes: Load ends
// with S_OK or E_FAIL without reading past them, every put gives an
// automation result without touching anything else, and the state reached
// saves a record that loads back to itself.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

using namespace vumara;

namespace {

// The records seen to round-trip, a bounded number of them: each record has
// one slot by its hash and takes it over from whichever record held it. The
// table is made once, so an input adds no allocation of its own (which
// would have libFuzzer run it again in search of a leak).
class VerifiedRecords {
 public:
  bool Holds(std::span<const uint8_t> record) const {
    const std::vector<uint8_t>& slot = Slot(record);
    return std::equal(slot.begin(), slot.end(), record.begin(), record.end());
  }
  void Add(std::span<const uint8_t> record) { Slot(record).assign(record.begin(), record.end()); }

 private:
  static constexpr size_t kSlots = 1 << 14;
  std::vector<uint8_t>& Slot(std::span<const uint8_t> record) const {
    const std::string_view bytes(reinterpret_cast<const char*>(record.data()), record.size());
    return slots_[std::hash<std::string_view>{}(bytes) % kSlots];
  }
  mutable std::vector<std::vector<uint8_t>> slots_ =
      std::vector<std::vector<uint8_t>>(kSlots, std::vector<uint8_t>(persist::kRecordSize, 0));
};

// A stream a save writes into, with room for one record: a save writes an
// entry at a time, and a vector's growth per entry would cost more than the
// entry. A save that wrote more than a record would find the medium full.
class RecordBuffer final : public persist::RecordStream {
 public:
  HRESULT Read(void*, ULONG, ULONG* read) override {
    if (read != nullptr) *read = 0;
    return E_NOTIMPL;
  }
  HRESULT Write(const void* buffer, ULONG count, ULONG* written) override {
    const size_t taken = std::min<size_t>(count, bytes_.size() - size_);
    if (taken != 0) std::memcpy(bytes_.data() + size_, buffer, taken);
    size_ += taken;
    if (written != nullptr) *written = static_cast<ULONG>(taken);
    return taken == count ? S_OK : STG_E_MEDIUMFULL;
  }
  void Clear() { size_ = 0; }
  std::span<const uint8_t> Bytes() const { return {bytes_.data(), size_}; }

 private:
  std::array<uint8_t, persist::kRecordSize> bytes_{};
  size_t size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::Thread::FailStartsForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ManualClock clock;
  static CVumara2 control(clock);
  static CVumara2 again(clock);
  static const fuzz::NewState fresh(control);
  // What the last input left saved here, which saves again below.
  static RecordBuffer saving;
  // Each input starts where a new control starts, whatever the last one
  // left, so that what an input does depends on its bytes alone. The
  // record the last input saved tells what the control holds: nothing has
  // touched it since.
  fresh.Restore(control, saving.Bytes());

  FuzzedDataProvider in(data, size);
  const auto end = in.ConsumeBool() ? persist::MemoryStream::EndOfStream::kShortReadsSucceed
                                    : persist::MemoryStream::EndOfStream::kShortReadsReportFalse;
  const size_t record_length = in.ConsumeIntegralInRange<size_t>(0, persist::kRecordSize + 8);
  std::vector<uint8_t> record = in.ConsumeBytes<uint8_t>(record_length);
  const size_t record_size = record.size();

  persist::MemoryStream stream(std::move(record), end);
  const HRESULT loaded = control.Persistence().Load(&stream);
  fuzz::Check(loaded == S_OK || loaded == E_FAIL, "Load gave a result other than S_OK or E_FAIL");
  fuzz::Check(stream.Position() <= record_size, "Load read beyond the record");

  // At most kMaxPuts puts, the bytes after them unread: enough to write
  // every property the record holds and more, and each input's cost stays
  // bounded however long the fuzzer lets inputs grow.
  constexpr int kMaxPuts = 32;
  static persist::Variant value;
  static persist::Variant back;
  for (int puts = 0; puts < kMaxPuts && in.remaining_bytes() > 0; ++puts) {
    const persist::DispId dispid = fuzz::PickDispId(in);
    fuzz::PickVariant(in, &value);
    const HRESULT put = control.Properties().PutProperty(dispid, value);
    fuzz::Check(put == S_OK || put == persist::kDispTypeMismatch || put == persist::kDispOverflow ||
                    put == persist::kDispMemberNotFound || put == persist::kDispBadVarType,
                "a put gave a result the automation layer does not give");
    // A put its conversion refused reached no property; the save below gets
    // every known one anyway. A get follows a put that stored a value, and
    // one to a dispid the put did not take (unknown, or read-only), which
    // no save asks for.
    if (put != S_OK && put != persist::kDispMemberNotFound) continue;
    const HRESULT get = control.Properties().GetProperty(dispid, &back);
    fuzz::Check(get == S_OK || get == persist::kDispMemberNotFound, "a get failed for a known property");
  }

  // The state reached saves a record that loads back to itself, into a
  // control that takes it as a new control would. A load as new depends on
  // the record alone, so a record seen to round-trip is not sent round
  // again: the fuzzer's mutations often end in a state reached before, and
  // the round trip is the dearest step of an input. Nor is its size counted
  // again: GetSizeMax counts the values the save just wrote. A record
  // whose slot another took since is checked anew.
  static RecordBuffer resaved;
  static VerifiedRecords verified;
  saving.Clear();
  fuzz::Check(control.Persistence().Save(&saving, true) == S_OK, "Save failed");
  const std::span<const uint8_t> saved = saving.Bytes();
  fuzz::Check(saved.size() == persist::kRecordSize, "a saved record has another size than the current layout's");
  if (verified.Holds(saved)) return 0;
  uint64_t size_max = 0;
  fuzz::Check(control.Persistence().GetSizeMax(&size_max) == S_OK && size_max == saved.size(), "GetSizeMax differs");
  fuzz::Check(fuzz::LoadAsNew(again, std::vector<uint8_t>(saved.begin(), saved.end())) == S_OK,
              "a saved record does not load");
  resaved.Clear();
  fuzz::Check(again.Persistence().Save(&resaved, true) == S_OK, "Save failed");
  const std::span<const uint8_t> again_saved = resaved.Bytes();
  fuzz::Check(std::equal(again_saved.begin(), again_saved.end(), saved.begin(), saved.end()),
              "a saved record does not load back to itself");
  verified.Add(saved);
  return 0;
}
