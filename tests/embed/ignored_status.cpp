// A caller that drops a Status: the compiler must warn (Status is
// [[nodiscard]]); cast to void, the same call is a choice and compiles.
#include <vumara/vumara.h>

void Configure(vumara::Control& control) {
#ifdef VUMARA_DISCARD_ON_PURPOSE
  (void)control.Set("LineCount", "32");
#else
  control.Set("LineCount", "32");
#endif
}
