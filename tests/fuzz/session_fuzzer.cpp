// Activation, painting and persistence together: the input is a record,
// loaded into an in-place active control whose every put rebuilds its
// surfaces and repaints, and into an inactive one, both ways a stream may
// report its end. Whatever the bytes: the load ends with S_OK or E_FAIL and
// reads nothing beyond them, the control saves a whole record that a new
// control loads and saves again unchanged, and it deactivates cleanly.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

using namespace vumara;

namespace {

// Whether the record's extent (bytes 4 to 11) is at most 256 pixels a side:
// a record may ask for a window of millions of pixels, which the control
// grants up to the window's bound and repaints on every put. That is slow,
// not wrong, and the hostile-size benchmark covers it.
bool SmallExtent(const std::vector<uint8_t>& record) {
  if (record.size() < 12) return true;
  for (size_t at : {4u, 8u}) {
    int32_t himetric;
    std::memcpy(&himetric, record.data() + at, 4);
    if (himetric < -6773 || himetric > 6773) return false;  // 256 pixels at 96 dpi
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The workers sleep until the hand-driven clock moves, and it never does.
  static platform::ManualClock clock;
  const std::vector<uint8_t> input(data, data + size);
  using End = persist::MemoryStream::EndOfStream;
  for (End end : {End::kShortReadsReportFalse, End::kShortReadsSucceed}) {
    const bool active = end == End::kShortReadsSucceed && SmallExtent(input);
    CVumara2 control(clock);
    fuzz::QuietSite site;
    if (active) {
      control.SetClientSite(&site);
      fuzz::Check(control.DoVerb(host::kVerbInPlaceActivate) == S_OK, "activation failed");
    }
    persist::MemoryStream stream(input, end);
    const HRESULT hr = control.Persistence().Load(&stream);
    fuzz::Check(hr == S_OK || hr == E_FAIL, "Load gave a result other than S_OK or E_FAIL");
    fuzz::Check(stream.Position() <= size, "Load read beyond the record");
    if (active) fuzz::Check(control.Repaint() == S_OK, "Repaint failed");
    fuzz::CheckRecordRoundTrip(control, clock);
    if (active) control.Close();
  }
  return 0;
}
