// The record codec and the property puts, lean: one inactive control kept
// for the whole run and brought back to a new control's state before each
// input, no worker threads (thread creation is refused, so timers stay
// idle), no window. The input is a record to load, then a sequence of puts
// of any tag through the control's dispatch. Whatever the bytes: Load ends
// with S_OK or E_FAIL without reading past them, every put gives an
// automation result without touching anything else, and the state reached
// saves a record that loads back to itself.
#include <cstdint>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

using namespace vumara;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::Thread::FailStartsForTesting(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ManualClock clock;
  static CVumara2 control(clock);
  static CVumara2 again(clock);
  static const fuzz::NewState fresh(control);
  // Each input starts where a new control starts, whatever the last one
  // left, so that what an input does depends on its bytes alone.
  fresh.Restore(control);

  FuzzedDataProvider in(data, size);
  const auto end = in.ConsumeBool() ? persist::MemoryStream::EndOfStream::kShortReadsSucceed
                                    : persist::MemoryStream::EndOfStream::kShortReadsReportFalse;
  const size_t record_length = in.ConsumeIntegralInRange<size_t>(0, persist::kRecordSize + 8);
  const std::vector<uint8_t> record = in.ConsumeBytes<uint8_t>(record_length);

  persist::MemoryStream stream(record, end);
  const HRESULT loaded = control.Persistence().Load(&stream);
  fuzz::Check(loaded == S_OK || loaded == E_FAIL, "Load gave a result other than S_OK or E_FAIL");
  fuzz::Check(stream.Position() <= record.size(), "Load read beyond the record");

  // At most kMaxPuts puts, the bytes after them unread: enough to write
  // every property the record holds and more, and each input's cost stays
  // bounded however long the fuzzer lets inputs grow.
  constexpr int kMaxPuts = 32;
  for (int puts = 0; puts < kMaxPuts && in.remaining_bytes() > 0; ++puts) {
    const persist::DispId dispid = fuzz::PickDispId(in);
    const persist::Variant value = fuzz::PickVariant(in);
    const HRESULT put = control.Properties().PutProperty(dispid, value);
    fuzz::Check(put == S_OK || put == persist::kDispTypeMismatch || put == persist::kDispOverflow ||
                    put == persist::kDispMemberNotFound || put == persist::kDispBadVarType,
                "a put gave a result the automation layer does not give");
    persist::Variant back;
    const HRESULT get = control.Properties().GetProperty(dispid, &back);
    fuzz::Check(get == S_OK || get == persist::kDispMemberNotFound, "a get failed for a known property");
  }

  // The state reached saves a record that loads back to itself, into a
  // control that takes it as a new control would. A load as new depends on
  // the record alone, so a record the last input saw round-trip is not sent
  // round again: the fuzzer's mutations of one input often end in the same
  // state, and the round trip is the dearest step of an input.
  static std::vector<uint8_t> verified;
  const std::vector<uint8_t> saved = fuzz::SaveRecord(control);
  if (saved == verified) return 0;
  fuzz::Check(fuzz::LoadAsNew(again, saved) == S_OK, "a saved record does not load");
  persist::MemoryStream resaved;
  fuzz::Check(again.Persistence().Save(&resaved, true) == S_OK, "Save failed");
  fuzz::Check(resaved.Bytes() == saved, "a saved record does not load back to itself");
  verified = saved;
  return 0;
}
