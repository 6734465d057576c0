// SendArray: the sample intake. One block of 16-bit samples becomes one level
// per line; the lock is held only while levels are stored.
#include <algorithm>

#include "analysis/analysis.h"
#include "control/control.h"

namespace vumara {

HRESULT CVumara2::SendArray(SAFEARRAY** InpArray) {
  CMyLineList& lines = Lines();
  auto resetAndPaint = [&]() {
    {
      platform::LockGuard guard(lines.LineListLock());
      lines.ResetLevels();
    }
    PaintNow();
    return S_OK;
  };

  if (InpArray == nullptr || *InpArray == nullptr) return resetAndPaint();

  const SampleArrayView view = ViewSampleArray(*InpArray);
  const bool boundFailed = FAILED(view.boundStatus);
  const int32_t channels = m_ArrayChannels.load();
  // The count comes from the upper bound as if the array started at 0; an
  // array that starts elsewhere, or claims more than it holds, is read only
  // as far as it really reaches.
  int64_t count = (boundFailed ? 0 : static_cast<int64_t>(view.upperBound)) + 1;
  const bool readable = view.shortElements && view.dimensions == 1;
  if (readable) count = std::min(count, view.available);
  if (channels == STEREO) count /= 2;
  if (count <= 0) return S_OK;

  const int32_t n = analysis::TransformLength(count);
  // Arrays of other element types or of more dimensions are unusable blocks.
  if (boundFailed || !readable || n < lines.Count()) return resetAndPaint();

  // The block's values, then one level per line: the control's thread alone
  // changes the line count, so it holds until the levels are stored.
  const int32_t lineCount = lines.Count();
  analysis::WorkBuffer work = analysis::AllocateWorkBuffer(n + lineCount);
  if (!work) return E_OUTOFMEMORY;  // the lines keep the previous block's levels
  float* levels = work.get() + n;

  analysis::CombineAndWindow(view.data, channels, work.get(), n, m_FFTWindowType.load());
  analysis::HartleyTransform(work.get(), n, analysis::TransformInput::kWindowedSamples);
  analysis::ComputeBinLevels(work.get(), n);
  analysis::MapLevelsToLines(work.get(), n, m_FFTViewType.load(), m_YPos.load(), levels, lineCount);
  {
    platform::LockGuard guard(lines.LineListLock());
    const platform::Clock& clock = lines.LineClock();
    for (int32_t i = 0; i < lineCount; ++i) lines.GetLine(i)->SetLevel(levels[i], clock);
  }
  if (m_AutoRepaint.load() == 0) PaintNow();
  return S_OK;
}

}  // namespace vumara
