// Feeds arbitrary bytes to the record loader as a host stream, both ways a
// stream may report its end, and checks what must hold whatever the bytes:
// the load ends with S_OK or E_FAIL and reads nothing beyond the bytes; the
// control then saves a whole record, of GetSizeMax's size, that a new
// control loads and saves again unchanged. One of the loads goes into an
// in-place active control, so every put's rebuild and repaint runs with the
// record's values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/control.h"
#include "control/persistence.h"

namespace {

using vumara::CVumara2;
using vumara::persist::MemoryStream;

// A host site that grants everything and asks nothing back.
class QuietSite final : public vumara::host::InPlaceSite {
 public:
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override { return S_OK; }
  HRESULT GetWindowContext(RECT* pos, RECT* clip) override {
    *pos = RECT{0, 0, 64, 48};
    *clip = *pos;
    return S_OK;
  }
  HRESULT OnPosRectChange(const RECT&) override { return S_OK; }
  HRESULT OnInPlaceDeactivate() override { return S_OK; }
};

// Whether the record's extent (bytes 4 to 11) is at most 2048 pixels a side.
bool ScreenSized(const std::vector<uint8_t>& record) {
  if (record.size() < 12) return true;
  for (size_t at : {4u, 8u}) {
    int32_t himetric;
    std::memcpy(&himetric, record.data() + at, 4);
    if (himetric < -54187 || himetric > 54187) return false;  // 2048 pixels at 96 dpi
  }
  return true;
}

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
    // Active only for records of a screen's size: a record may ask for a
    // window of millions of pixels, which the control grants (up to the
    // window's bound) and repaints on every put, and that is slow, not wrong.
    const bool active = end == MemoryStream::EndOfStream::kShortReadsSucceed && ScreenSized(input);
    CVumara2 control(clock);
    QuietSite site;
    if (active) {
      control.SetClientSite(&site);
      Check(control.DoVerb(vumara::host::kVerbInPlaceActivate) == S_OK, "activation failed");
    }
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
    if (active) control.Close();
  }
  return 0;
}
