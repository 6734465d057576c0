// Feeds arbitrary bytes to the record loader as a host stream, both ways a
// stream may report its end, and checks what must hold whatever the bytes:
// the load ends with S_OK or E_FAIL and reads nothing beyond the bytes; the
// control then saves a whole record, of GetSizeMax's size, that a new
// control loads and saves again unchanged.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "control/control.h"
#include "control/persistence.h"

namespace {

using vumara::CVumara2;
using vumara::persist::MemoryStream;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "load fuzzer: %s\n", what);
  std::abort();
}

std::vector<uint8_t> Save(CVumara2& control) {
  MemoryStream stream;
  Check(control.Persistence().Save(&stream, true) == S_OK, "Save failed");
  return stream.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The workers sleep until a hand-driven clock moves, and it never does:
  // the puts' timer starts and stops cost a thread each, nothing more.
  static vumara::platform::ManualClock clock;
  const std::vector<uint8_t> input(data, data + size);
  for (auto end : {MemoryStream::EndOfStream::kShortReadsReportFalse, MemoryStream::EndOfStream::kShortReadsSucceed}) {
    CVumara2 control(clock);
    MemoryStream stream(input, end);
    const HRESULT hr = control.Persistence().Load(&stream);
    Check(hr == S_OK || hr == E_FAIL, "Load gave a result other than S_OK or E_FAIL");
    Check(stream.Position() <= size, "Load read beyond the record");

    const std::vector<uint8_t> record = Save(control);
    uint64_t sizeMax = 0;
    Check(control.Persistence().GetSizeMax(&sizeMax) == S_OK && sizeMax == record.size(), "GetSizeMax differs");
    Check(record.size() == vumara::persist::kRecordSize, "a saved record is not 162 bytes");

    CVumara2 again(clock);
    MemoryStream saved(record);
    Check(again.Persistence().Load(&saved) == S_OK, "a saved record does not load");
    Check(Save(again) == record, "a saved record does not load back to itself");
  }
  return 0;
}
