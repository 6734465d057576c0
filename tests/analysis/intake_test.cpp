// SendArray end to end: the block format, the choice of the transform length,
// and what every kind of unusable input does to the lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "control/control.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace vumara {
namespace {

// Draws from the full 16-bit range, so the extreme values can occur. The same seed repeats the
// same block within one build, but the standard does not fix the distribution's sequence across
// libraries. Expected values must therefore be computed from the returned block, not stored as
// constants.
std::vector<int16_t> RandomElements(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  std::vector<int16_t> elements(count);
  for (int16_t& e : elements) e = static_cast<int16_t>(sample(random));
  return elements;
}

// The array borrows the vector's storage, so the vector must outlive it and must not be resized
// while the array is in use. Bounds are inclusive: 1024 elements give an upper bound of 1023, and
// an empty vector gives -1. Tests overwrite single fields afterwards to describe other arrays over
// the same storage.
SAFEARRAY ArrayOf(const std::vector<int16_t>& elements) {
  SAFEARRAY array;
  array.data = elements.data();
  array.upperBound = static_cast<LONG>(elements.size()) - 1;
  return array;
}

// The three vectors run in parallel, with index i in each belonging to line i. They are copies, so
// a snapshot taken before a call can be compared with one taken after it.
struct LineSnapshot {
  std::vector<float> levels;
  std::vector<float> ticks;
  std::vector<uint32_t> stamps;
};

// The lock is held across the whole loop, so the levels, ticks and stamps all come from one state
// of the list.
LineSnapshot Snapshot(CMyLineList& lines) {
  platform::LockGuard guard(lines.LineListLock());
  LineSnapshot s;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    s.levels.push_back(lines.GetLine(i)->level);
    s.ticks.push_back(lines.GetLine(i)->tick);
    s.stamps.push_back(lines.GetLine(i)->tickStamp);
  }
  return s;
}

// The levels the kernels give for the first n frames of a block, computed
// apart from the control.
std::vector<float> ExpectedLevels(const std::vector<int16_t>& elements, bool stereo, int32_t n, int32_t window,
                                  int32_t view, int32_t yPos, int32_t lineCount) {
  // The stages below rewrite this one buffer in place, each taking the previous one's output, so
  // their order matters: mix, window, transform, bin levels. The line mapping alone writes to a
  // separate vector.
  std::vector<float> work(static_cast<size_t>(n));
  for (size_t i = 0; i < work.size(); ++i) {
    work[i] = stereo ? (static_cast<float>(elements[2 * i]) + static_cast<float>(elements[2 * i + 1])) / 2.0f
                     : static_cast<float>(elements[i]);
  }
  analysis::ApplyWindow(work.data(), n, window);
  analysis::HartleyTransform(work.data(), n);
  analysis::ComputeBinLevels(work.data(), n);
  std::vector<float> levels(static_cast<size_t>(lineCount));
  analysis::MapLevelsToLines(work.data(), n, view, yPos, levels.data(), lineCount);
  return levels;
}

class SendArrayTest : public ::testing::Test {
 protected:
  LineSnapshot Lines() { return Snapshot(control_.Lines()); }

  // A usable block first, so that levels and ticks stand above the floor.
  LineSnapshot Primed() {
    // The block goes out under whatever channel format is current; as stereo, its 8192 elements
    // are 4096 frames.
    const std::vector<int16_t> block = RandomElements(8192, 7);
    SAFEARRAY array = ArrayOf(block);
    SAFEARRAY* pointer = &array;
    EXPECT_EQ(control_.SendArray(&pointer), S_OK);
    LineSnapshot s = Lines();
    // Without this check, a later comparison with kLevelFloor could pass on lines that had never
    // left it.
    for (float level : s.levels) EXPECT_GT(level, kLevelFloor);
    return s;
  }

  // Must stay declared before control_, which is constructed from it: members are built in this
  // order and destroyed in reverse, so the clock exists for the control's whole life.
  platform::ManualClock clock_{1000};
  CVumara2 control_{clock_};
};

TEST_F(SendArrayTest, AnalysesTheFirstPowerOfFourFrames) {
  struct Case {
    ChannelsConstants channels;
    size_t elements;
    int32_t n;
  };
  // The expected n is the largest power of four that fits the whole frames. 1023 mono samples give
  // 256, since 1024 is one too many; 2049 stereo elements are 1024 pairs with one element left
  // over, so n is 1024; 8191 are 4095 pairs, short of 4096, so again 1024.
  const Case cases[] = {
      {MONO, 1024, 1024},   {MONO, 1023, 256},   {MONO, 4095, 1024},   {MONO, 4096, 4096},   {MONO, 16384, 16384},
      {STEREO, 2048, 1024}, {STEREO, 2047, 256}, {STEREO, 2049, 1024}, {STEREO, 8191, 1024}, {STEREO, 32768, 16384},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) {
    for (int32_t window : {fftWindowNone, fftWindowHanning}) {
      for (int32_t view : {fftViewLineal, fftViewNormal}) {
        control_.SetFormatArray(FQ_44_KHZ, c.channels);
        control_.put_FFTWindowType(static_cast<tagFFTWINDOWTYPE>(window));
        control_.put_FFTViewType(static_cast<tagFFTVIEWTYPE>(view));
        // Exactly as many elements as the array claims, so reading one more is caught.
        const std::vector<int16_t> block = RandomElements(c.elements, seed++);
        SAFEARRAY array = ArrayOf(block);
        SAFEARRAY* pointer = &array;
        ASSERT_EQ(control_.SendArray(&pointer), S_OK);
        // The comparison is exact, without tolerance, so the control has to produce the same
        // floats as the separate run of the kernels. The 100 lines and pxLeft are not set here;
        // they rely on the control's initial state.
        EXPECT_EQ(Lines().levels, ExpectedLevels(block, c.channels == STEREO, c.n, window, view, pxLeft, 100))
            << "channels " << c.channels << " elements " << c.elements << " window " << window << " view " << view;
      }
    }
  }
}

// The limit is the transform length against the line count, not a fixed minimum. Sixteen samples
// give N = 16, just enough for 16 lines; one sample fewer drops N to 4 and sends the levels to the
// floor.
TEST_F(SendArrayTest, BlockShorterThanTheLinesResetsLevels) {
  control_.put_LineCount(16);
  control_.SetFormatArray(FQ_44_KHZ, MONO);
  const std::vector<int16_t> sixteen = RandomElements(16, 3);
  SAFEARRAY array = ArrayOf(sixteen);
  SAFEARRAY* pointer = &array;
  ASSERT_EQ(control_.SendArray(&pointer), S_OK);
  const LineSnapshot analysed = Lines();
  EXPECT_EQ(analysed.levels, ExpectedLevels(sixteen, false, 16, fftWindowHanning, fftViewLineal, pxLeft, 16));

  array.upperBound = 14;  // 15 samples: N = 4 < 16 lines
  // Moves time on, so that a tick stamped again by the reset would differ from the stamps recorded
  // before.
  clock_.Advance(5);
  ASSERT_EQ(control_.SendArray(&pointer), S_OK);
  const LineSnapshot reset = Lines();
  EXPECT_EQ(reset.levels, std::vector<float>(16, kLevelFloor));
  EXPECT_EQ(reset.ticks, analysed.ticks);
  EXPECT_EQ(reset.stamps, analysed.stamps);

  // Three lines take a block of four samples.
  control_.put_LineCount(3);
  // Still the 16-element block, now claiming its first four samples: N = 4 covers three lines, so
  // the same length that was refused above is analysed here.
  array.upperBound = 3;
  ASSERT_EQ(control_.SendArray(&pointer), S_OK);
  EXPECT_EQ(Lines().levels, ExpectedLevels(sixteen, false, 4, fftWindowHanning, fftViewLineal, pxLeft, 3));
}

// Two outcomes are told apart: levels set to the floor, or left alone. Ticks and stamps must
// survive both, and the result is S_OK in each row. A failed bound query resets the lines in mono
// but not in stereo, while an empty array leaves them in either format.
TEST_F(SendArrayTest, UnusableInputFollowsTheFailureTable) {
  const std::vector<int16_t> block = RandomElements(4096, 11);
  struct Case {
    std::string name;
    ChannelsConstants channels;
    std::function<void(SAFEARRAY&)> spoil;  // empty: pass a null array
    bool nullReference;
    bool reset;  // otherwise the lines stay as they were
    HRESULT result;
  };
  const Case cases[] = {
      {"null reference", STEREO, nullptr, true, true, S_OK},
      {"null array", MONO, nullptr, false, true, S_OK},
      {"bound query fails, mono", MONO, [](SAFEARRAY& a) { a.boundStatus = DISP_E_BADINDEX; }, false, true, S_OK},
      {"bound query fails, stereo", STEREO, [](SAFEARRAY& a) { a.boundStatus = DISP_E_BADINDEX; }, false, false, S_OK},
      {"empty array, mono", MONO, [](SAFEARRAY& a) { a.upperBound = -1; }, false, false, S_OK},
      {"empty array, stereo", STEREO, [](SAFEARRAY& a) { a.upperBound = -1; }, false, false, S_OK},
      {"stereo block of one element", STEREO, [](SAFEARRAY& a) { a.upperBound = 0; }, false, false, S_OK},
      {"block too short for the lines", MONO, [](SAFEARRAY& a) { a.upperBound = 63; }, false, true, S_OK},
      {"32-bit elements", MONO, [](SAFEARRAY& a) { a.vt = VT_I4; }, false, true, S_OK},
      {"double elements", STEREO, [](SAFEARRAY& a) { a.vt = VT_R8; }, false, true, S_OK},
      {"two dimensions", MONO, [](SAFEARRAY& a) { a.cDims = 2; }, false, true, S_OK},
  };
  for (const Case& c : cases) {
    // Primed anew for each row, because after a row that resets the levels, the next could not
    // show whether it had reset or kept them.
    const LineSnapshot before = Primed();
    clock_.Advance(10);
    control_.SetFormatArray(FQ_44_KHZ, c.channels);
    SAFEARRAY array = ArrayOf(block);
    if (c.spoil) c.spoil(array);
    // A null array still arrives through a valid reference to a null pointer; the null reference
    // case on the next line passes no reference at all.
    SAFEARRAY* pointer = c.spoil ? &array : nullptr;
    EXPECT_EQ(control_.SendArray(c.nullReference ? nullptr : &pointer), c.result) << c.name;
    const LineSnapshot after = Lines();
    EXPECT_EQ(after.levels, c.reset ? std::vector<float>(100, kLevelFloor) : before.levels) << c.name;
    EXPECT_EQ(after.ticks, before.ticks) << c.name;
    EXPECT_EQ(after.stamps, before.stamps) << c.name;
    // Restores stereo for the Primed() call of the next row, which does not set a format itself.
    control_.SetFormatArray(FQ_44_KHZ, STEREO);
  }
}

TEST_F(SendArrayTest, WorkBufferThatCannotBeAllocatedLeavesTheLines) {
  const LineSnapshot before = Primed();
  const std::vector<int16_t> block = RandomElements(4096, 5);
  SAFEARRAY array = ArrayOf(block);
  SAFEARRAY* pointer = &array;
  analysis::FailWorkAllocationsForTesting(true);
  const HRESULT result = control_.SendArray(&pointer);
  // Switched off before anything is checked, so the simulated failure cannot reach later calls or
  // tests.
  analysis::FailWorkAllocationsForTesting(false);
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_EQ(Lines().levels, before.levels);
  EXPECT_EQ(Lines().ticks, before.ticks);
}

TEST_F(SendArrayTest, ReadsNoFurtherThanTheArrayReaches) {
  // A lower bound of 3072 and an upper bound of 4095: the count from the
  // upper bound would be 4096, but the array holds 1024 elements.
  control_.SetFormatArray(FQ_44_KHZ, MONO);
  const std::vector<int16_t> held = RandomElements(1024, 9);
  SAFEARRAY array = ArrayOf(held);
  array.lowerBound = 3072;
  array.upperBound = 4095;
  SAFEARRAY* pointer = &array;
  ASSERT_EQ(control_.SendArray(&pointer), S_OK);
  EXPECT_EQ(Lines().levels, ExpectedLevels(held, false, 1024, fftWindowHanning, fftViewLineal, pxLeft, 100));

  // The same for interleaved pairs: 1025 elements are 512 frames, N = 256.
  control_.SetFormatArray(FQ_44_KHZ, STEREO);
  const std::vector<int16_t> pairs = RandomElements(1025, 10);
  // Replaces the bounds along with the data, so both have to be set again below; pointer still
  // refers to this same object.
  array = ArrayOf(pairs);
  array.lowerBound = 100;
  array.upperBound = 1124;
  ASSERT_EQ(control_.SendArray(&pointer), S_OK);
  EXPECT_EQ(Lines().levels, ExpectedLevels(pairs, true, 256, fftWindowHanning, fftViewLineal, pxLeft, 100));
}

// A count other than stereo is read like mono. With 3 channels, dividing 1024 elements into frames
// would leave 341 and N = 256, whereas 1024 is expected.
TEST_F(SendArrayTest, OtherChannelCountsReadOneElementPerSample) {
  const std::vector<int16_t> block = RandomElements(1024, 12);
  SAFEARRAY array = ArrayOf(block);
  SAFEARRAY* pointer = &array;
  for (int channels : {0, 3, 8, -1}) {
    control_.SetFormatArray(FQ_44_KHZ, static_cast<ChannelsConstants>(channels));
    ASSERT_EQ(control_.SendArray(&pointer), S_OK);
    EXPECT_EQ(Lines().levels, ExpectedLevels(block, false, 1024, fftWindowHanning, fftViewLineal, pxLeft, 100))
        << channels;
  }
}

TEST_F(SendArrayTest, SampleRateAndRepaintModeDoNotChangeLevels) {
  const std::vector<int16_t> block = RandomElements(4096, 13);
  SAFEARRAY array = ArrayOf(block);
  SAFEARRAY* pointer = &array;
  control_.SetFormatArray(FQ_8_KHZ, STEREO);
  ASSERT_EQ(control_.SendArray(&pointer), S_OK);
  // Keeps a copy, as the second SendArray overwrites the lines. 4096 stereo elements are 2048
  // frames, hence N = 1024 below.
  const std::vector<float> at8k = Lines().levels;
  control_.SetFormatArray(FQ_96_KHZ, STEREO);
  control_.put_AutoRepaint(VARIANT_FALSE);
  ASSERT_EQ(control_.SendArray(&pointer), S_OK);
  EXPECT_EQ(Lines().levels, at8k);
  EXPECT_EQ(at8k, ExpectedLevels(block, true, 1024, fftWindowHanning, fftViewLineal, pxLeft, 100));
}

TEST_F(SendArrayTest, RaisedTicksCarryTheLinesClock) {
  // The clock starts at 1000, so the stamps must read 1234. It has to advance before the block is
  // sent, as the stamp is the time at which the tick was raised.
  clock_.Advance(234);
  Primed();
  for (uint32_t stamp : Lines().stamps) EXPECT_EQ(stamp, 1234u);
}

// Odd sums expose integer division: 32767 and -32768 must give -0.5, not 0, and -3 and 0 must give
// -1.5, not -1. The mono call takes the first five elements of the same data singly.
TEST(CombineSamples, StereoMeansAreExact) {
  const std::vector<int16_t> pairs = {32767, -32768, 100, 101, -32768, -32768, 32767, 32767, -3, 0};
  std::vector<float> work(5);
  analysis::CombineSamples(pairs.data(), STEREO, work.data(), 5);
  EXPECT_EQ(work, (std::vector<float>{-0.5f, 100.5f, -32768.0f, 32767.0f, -1.5f}));
  analysis::CombineSamples(pairs.data(), MONO, work.data(), 5);
  EXPECT_EQ(work, (std::vector<float>{32767.0f, -32768.0f, 100.0f, 101.0f, -32768.0f}));
  // Every length to 13 (whole groups of four pairs and the rest), extreme
  // samples included.
  std::mt19937 random(5);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (int32_t n = 0; n <= 13; ++n) {
    std::vector<int16_t> elements(2 * static_cast<size_t>(n));
    for (int16_t& e : elements)
      e = static_cast<int16_t>(n % 3 == 0 ? (sample(random) < 0 ? -32768 : 32767) : sample(random));
    std::vector<float> means(static_cast<size_t>(n));
    analysis::CombineSamples(elements.data(), STEREO, means.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      // The two samples are added as int, so -32768 twice gives -65536 without overflow. Float
      // holds such sums and their halves exactly, which is why strict equality is valid.
      const float mean =
          static_cast<float>(elements[2 * static_cast<size_t>(i)] + elements[2 * static_cast<size_t>(i) + 1]) / 2.0f;
      EXPECT_EQ(means[static_cast<size_t>(i)], mean) << n << " " << i;
    }
  }
}

}  // namespace
}  // namespace vumara
