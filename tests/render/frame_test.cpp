// DrawControl as a whole: what it shows without surfaces, at another size,
// with stale surfaces, for empty geometry and odd keys, with a line count
// that changed under it, and with paints and rebuilds on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "render/line_types.h"
#include "render/render.h"
#include "tests/render/render_test_util.h"
#include "tests/skips.h"

namespace vumara::render {
namespace {

using testing::Picture;
using testing::Rgb;
using testing::TestLines;
using testing::TestWindow;

constexpr COLORREF kBack = Rgb(0, 0, 64);

RenderProps Props(int32_t lineType, int32_t xPos) {
  RenderProps p;
  p.backColor = kBack;
  p.borderStyle = bLowered;
  p.lineType = lineType;
  p.xPos = xPos;
  return p;
}

// A small linear congruential generator: the same frames on every machine.
class Random {
 public:
  explicit Random(uint32_t seed) : seed_(seed) {}
  uint32_t operator()() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return seed_ >> 8;
  }

 private:
  uint32_t seed_;
};

// Every pixel but the border is BackColor.
void ExpectOnlyBackground(const Picture& p, const char* what) {
  for (int32_t y = 1; y + 1 < p.height; ++y) {
    for (int32_t x = 1; x + 1 < p.width; ++x) ASSERT_EQ(p.At(x, y), kBack) << what << " at " << x << "," << y;
  }
}

// Every line type of the table, and its bar types.
std::vector<int32_t> LineTypes(bool barsOnly = false) {
  std::vector<int32_t> values;
  for (const LineTypeRow& row : kLineTypeTable) {
    if (!barsOnly || row.kind == LineKind::kBars) values.push_back(row.value);
  }
  return values;
}
const std::vector<int32_t> kAllLineTypes = LineTypes();
const std::vector<int32_t> kBarLineTypes = LineTypes(true);

TEST(FrameTest, WithoutSurfacesDrawsTheSamePicture) {
  TestLines lines(100);
  lines.SetSpectrum();
  for (int32_t xPos : {0, 1}) {
    for (int32_t lineType : kAllLineTypes) {
      const RenderProps props = Props(lineType, xPos);
      Renderer renderer;  // never rebuilt: no back buffer, no spot surfaces
      TestWindow window(402, 152);
      window.Paint(renderer, props, lines.lines());
      EXPECT_EQ(window.Read(), testing::Render(402, 152, props, lines.lines())) << xPos << "/" << lineType;
    }
  }
}

TEST(FrameTest, AnotherSizeShowsThePictureOfAControlOfThatSize) {
  TestLines lines(100);
  lines.SetSpectrum();
  for (int32_t xPos : {0, 1}) {
    for (int32_t lineType : kAllLineTypes) {
      const RenderProps props = Props(lineType, xPos);
      Renderer renderer;
      TestWindow window(402, 152);
      window.Rebuild(renderer, props);
      TestWindow small(201, 101);
      small.Paint(renderer, props, lines.lines());
      EXPECT_EQ(small.Read(), testing::Render(201, 101, props, lines.lines())) << xPos << "/" << lineType;
      // The kept surfaces are left for the control's own size.
      EXPECT_EQ(renderer.KeptSurfaceSizes().backBuffer.cx, 402);
      window.Paint(renderer, props, lines.lines());
      EXPECT_EQ(window.Read(), testing::Render(402, 152, props, lines.lines())) << xPos << "/" << lineType;
    }
  }
}

TEST(FrameTest, PictureLandsAtTheRectanglesCorner) {
  TestLines lines(100);
  lines.SetSpectrum();
  const RenderProps props = Props(0, 0);
  const Picture expected = testing::Render(201, 101, props, lines.lines());
  Renderer renderer;
  TestWindow window(300, 200);
  window.Rebuild(renderer, props);
  window.Paint(renderer, props, lines.lines(), RECT{50, 60, 251, 161});
  const Picture p = window.Read();
  for (int32_t y = 0; y < 101; ++y) {
    for (int32_t x = 0; x < 201; ++x) ASSERT_EQ(p.At(50 + x, 60 + y), expected.At(x, y)) << x << "," << y;
  }
  EXPECT_EQ(p.At(49, 100), Rgb(255, 255, 255));  // outside: the window's own white
  EXPECT_EQ(p.At(251, 100), Rgb(255, 255, 255));
}

TEST(FrameTest, StaleSpotSurfacesAreNotUsed) {
  // Surfaces painted for one set of properties, a paint with another (a
  // property written between the two): the paint shows its own properties.
  TestLines lines(100);
  lines.SetSpectrum();
  struct Case {
    RenderProps built, painted;
  };
  RenderProps colours = Props(0, 0);
  colours.lineLowColor = Rgb(0, 128, 255);
  RenderProps zones = Props(0, 0);
  zones.midPoint = 20;
  RenderProps pitch = Props(0, 0);
  pitch.spotHeight = 3;
  const Case cases[] = {{Props(0, 0), Props(1, 0)}, {Props(0, 0), Props(0, 1)}, {Props(0, 0), colours},
                        {Props(0, 0), zones},       {Props(0, 0), pitch},       {Props(4, 0), Props(2, 0)}};
  for (const Case& c : cases) {
    Renderer renderer;
    TestWindow window(402, 152);
    window.Rebuild(renderer, c.built);
    window.Paint(renderer, c.painted, lines.lines());
    EXPECT_EQ(window.Read(), testing::Render(402, 152, c.painted, lines.lines()));
  }
}

TEST(FrameTest, SurfacesKeptPerLineType) {
  struct Case {
    int32_t lineType, xPos;
    bool spots;
  };
  const Case cases[] = {{0, 0, true},  {3, 0, true},  {1, 1, true},  {4, 0, false},
                        {5, 1, false}, {6, 0, false}, {7, 0, false}, {0, 2, false}};
  for (const Case& c : cases) {
    Renderer renderer;
    TestWindow window(402, 152);
    window.Rebuild(renderer, Props(c.lineType, c.xPos));
    const Renderer::SurfaceSizes s = renderer.KeptSurfaceSizes();
    EXPECT_EQ(s.backBuffer.cx, 402);
    EXPECT_EQ(s.backBuffer.cy, 152);
    EXPECT_EQ(s.backLine.cx, c.spots ? 3 : 0) << c.lineType << "/" << c.xPos;
    EXPECT_EQ(s.line.cy, c.spots ? 149 : 0) << c.lineType << "/" << c.xPos;
  }
}

TEST(FrameTest, NothingButBackgroundAndBorder) {
  TestLines lines(100);
  lines.SetAll(0.0f, 0.0f);
  struct Case {
    const char* what;
    RenderProps props;
  };
  std::vector<Case> cases;
  for (int32_t lineType : kBarLineTypes) {
    RenderProps noPitch = Props(lineType, lineType % 2);
    noPitch.spotHeight = 0;
    noPitch.spotInterval = 0;
    cases.push_back({"no spot pitch", noPitch});
    RenderProps narrow = Props(lineType, 0);
    narrow.lineInterval = 5;  // Lw = (400 - 495) / 100 < 0
    cases.push_back({"no line width", narrow});
    RenderProps flat = Props(lineType, 1);
    flat.borderWidth = 80;  // Hi < 0
    cases.push_back({"no used height", flat});
  }
  // The values of the key's three line-type bits that are no line type.
  for (int32_t value = 0; value < 8; ++value) {
    if (FindLineType(value) != nullptr) continue;
    cases.push_back({"free line-type bits", Props(value, 0)});
    cases.push_back({"free line-type bits about the middle", Props(value, 1)});
  }
  cases.push_back({"XPos 2", Props(0, 2)});
  cases.push_back({"negative LineType", Props(-1, 0)});
  for (const Case& c : cases) {
    const Picture p = testing::Render(402, 152, c.props, lines.lines());
    ExpectOnlyBackground(p, c.what);
    COLORREF shadow = 0;
    gfx::TranslateOleColor(kShadowColor, &shadow);
    EXPECT_EQ(p.At(0, 0), shadow) << c.what;
  }
}

TEST(FrameTest, UntranslatableBackColorIsBlack) {
  TestLines lines(100);
  RenderProps props = Props(7, 0);
  props.backColor = 0x01000007;
  const Picture p = testing::Render(402, 152, props, lines.lines());
  EXPECT_EQ(p.At(200, 75), 0u);
}

TEST(FrameTest, LineCountChangedSinceTheSnapshot) {
  // The layout is made for the snapshot's count; lines are read only up to
  // the count under the lock. Drawn under the address sanitizer, a read past
  // the list would fail this test.
  for (int32_t lineType : kAllLineTypes) {
    for (const auto& [snapshot, actual] : {std::pair{100, 3}, std::pair{3, 100}, std::pair{100, 400}}) {
      TestLines lines(actual);
      lines.SetAll(-20.0f, -10.0f);
      RenderProps props = Props(lineType, 0);
      props.lineCount = snapshot;
      const Picture p = testing::Render(402, 152, props, lines.lines());
      ASSERT_EQ(p.width, 402);
    }
  }
  // Fewer lines than laid out: those there are drawn, no others.
  TestLines three(3);
  three.SetAll(0.0f, 0.0f);
  const Picture p = testing::Render(402, 152, Props(0, 0), three.lines());
  EXPECT_EQ(p.At(1, 10), Rgb(255, 0, 0));
  EXPECT_EQ(p.At(13, 10), kBack);
}

TEST(FrameTest, ExtremePropertiesDrawWithoutFailing) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  std::vector<RenderProps> cases;
  for (int32_t xPos : {0, 1}) {
    for (int32_t lineType : kAllLineTypes) {
      for (int variant = 0; variant < 6; ++variant) {
        RenderProps p = Props(lineType, xPos);
        switch (variant) {
          case 0:
            p.spotHeight = kMax;
            p.spotInterval = kMax;
            break;
          case 1:
            p.lineInterval = kMax;
            break;
          case 2:
            p.borderWidth = kMin;
            break;
          case 3:
            p.borderWidth = kMax;
            break;
          case 4:
            p.spotHeight = 1000;
            p.midPoint = -50;
            p.highPoint = 300;
            break;
          case 5:
            p.lineInterval = 0;
            p.borderWidth = -1000;
            break;
        }
        cases.push_back(p);
      }
    }
  }
  TestLines lines(100);
  lines.SetSpectrum();
  lines.Set(3, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN());
  lines.Set(4, -std::numeric_limits<float>::infinity(), 1e30f);
  for (const RenderProps& p : cases) {
    const Picture picture = testing::Render(64, 48, p, lines.lines());
    ASSERT_EQ(picture.width, 64);
  }
}

TEST(FrameTest, EmptyOrHugeRectangles) {
  TestLines lines(100);
  const RenderProps props = Props(0, 0);
  Renderer renderer;
  TestWindow window(40, 30);
  window.Rebuild(renderer, props);
  window.Paint(renderer, props, lines.lines(), RECT{10, 10, 10, 20});  // empty: nothing drawn
  window.Paint(renderer, props, lines.lines(), RECT{20, 20, 5, 5});    // reversed: nothing drawn
  EXPECT_EQ(window.Read().At(12, 12), Rgb(255, 255, 255));
  // Too large to compose: the target still gets the background.
  window.Paint(renderer, props, lines.lines(), RECT{0, 0, std::numeric_limits<int32_t>::max(), 1 << 20});
  EXPECT_EQ(window.Read().At(20, 15), kBack);
}

TEST(FrameTest, SuccessiveFramesEqualFreshOnes) {
  // A paint that finds its previous frame in the back buffer copies only
  // what moved; frame after frame it must show what a fresh control shows.
  // Levels jump, creep and stand still; between the frames come paints at
  // another size, paints of another line type and property changes.
  Random next(12345);
  for (int32_t xPos : {0, 1}) {
    for (int32_t lineType : kBarLineTypes) {
      for (bool showTicks : {true, false}) {
        RenderProps props = Props(lineType, xPos);
        props.showTicks = showTicks;
        TestLines lines(100);
        lines.SetSpectrum();
        Renderer renderer;
        TestWindow window(402, 152);
        window.Rebuild(renderer, props);
        for (int frame = 0; frame < 30; ++frame) {
          for (int32_t i = 0; i < 100; ++i) {
            const uint32_t r = next();
            // Most lines stand still in odd frames (their changes are copied),
            // most move in even ones (the frame is composed anew).
            if (frame % 2 == 1 ? r % 8 != 0 : r % 3 == 0) continue;
            const float level = r % 7 == 0 ? -91.0f + static_cast<float>(r % 97) : -30.0f + (r % 11) - 5.0f;
            const float tick = r % 5 == 0 ? level : level + static_cast<float>((r >> 4) % 20);
            lines.Set(i, level, tick);
          }
          if (frame == 10) {
            TestWindow other(201, 101);
            other.Paint(renderer, props, lines.lines());
          }
          if (frame == 15) window.Paint(renderer, Props(5, 0), lines.lines());
          if (frame == 20) props.borderStyle = bRaised;
          window.Paint(renderer, props, lines.lines());
          ASSERT_EQ(window.Read(), testing::Render(402, 152, props, lines.lines()))
              << "xPos " << xPos << " lineType " << lineType << " ticks " << showTicks << " frame " << frame;
        }
      }
    }
  }
}

TEST(FrameTest, CreepingLevelsAndStrayTicksEqualFreshFrames) {
  // Levels that move a spot or two a frame (only the changes are copied),
  // with ticks above, at, inside and below the bar, crossing its top, off
  // the column at either end, or standing still while the bar moves through
  // them; with thick spots, and in the pxMiddle mode, where the mirrored half's
  // spots overlap the upper half's in part.
  Random next(777);
  for (int32_t xPos : {0, 1}) {
    for (int32_t spotHeight : {2, 5}) {
      for (int32_t lineType : kBarLineTypes) {
        RenderProps props = Props(lineType, xPos);
        props.spotHeight = spotHeight;
        TestLines lines(100);
        std::vector<float> level(100, -40.0f);
        std::vector<float> tick(100, -30.0f);
        Renderer renderer;
        TestWindow window(402, 152);
        window.Rebuild(renderer, props);
        for (int frame = 0; frame < 40; ++frame) {
          for (int32_t i = 0; i < 100; ++i) {
            const uint32_t r = next();
            level[i] = std::clamp(level[i] + static_cast<float>(static_cast<int>(r % 7) - 3), -100.0f, 10.0f);
            switch ((r >> 4) % 6) {
              case 0:
                break;  // the tick stands still
              case 1:
                tick[i] = level[i];
                break;
              case 2:
                tick[i] = level[i] - static_cast<float>((r >> 8) % 30);
                break;
              case 3:
                tick[i] = level[i] + 0.5f * static_cast<float>((r >> 8) % 8);
                break;
              case 4:
                tick[i] = (r >> 8) % 2 == 0 ? 20.0f : -120.0f;
                break;
              default:
                tick[i] = level[i] + static_cast<float>((r >> 8) % 20);
            }
            lines.Set(i, level[i], tick[i]);
          }
          window.Paint(renderer, props, lines.lines());
          ASSERT_EQ(window.Read(), testing::Render(402, 152, props, lines.lines()))
              << "xPos " << xPos << " spotHeight " << spotHeight << " lineType " << lineType << " frame " << frame;
        }
      }
    }
  }
}

TEST(FrameTest, AFrameAfterAChangeEqualsAFreshControlsFrame) {
  // What a paint keeps from the last one (the frame in the back buffer with
  // its border, the rows it shows, the unlit frame) must never outlive what
  // it was made for: after each change, with and without the rebuild the
  // control makes for it, and with the levels moved too, the next frame is
  // the one a control created with the new state shows.
  struct Case {
    const char* name;
    void (*change)(RenderProps*);
  };
  const Case cases[] = {
      {"nothing", [](RenderProps*) {}},  // a rebuild for the same again keeps what it has
      {"border none", [](RenderProps* p) { p->borderStyle = bNone; }},
      {"border single", [](RenderProps* p) { p->borderStyle = bSingle; }},
      {"border raised", [](RenderProps* p) { p->borderStyle = bRaised; }},
      {"border colour", [](RenderProps* p) { p->borderColor = Rgb(10, 200, 30); }},
      {"back colour", [](RenderProps* p) { p->backColor = Rgb(30, 0, 0); }},
      {"lit colour", [](RenderProps* p) { p->lineLowColor = Rgb(0, 128, 255); }},
      {"unlit colour", [](RenderProps* p) { p->backLineLowColor = Rgb(40, 40, 0); }},
      {"spot height", [](RenderProps* p) { p->spotHeight = 3; }},
      {"spot interval", [](RenderProps* p) { p->spotInterval = 2; }},
      {"mid point", [](RenderProps* p) { p->midPoint = 30; }},
      {"line interval", [](RenderProps* p) { p->lineInterval = 2; }},
      {"border width", [](RenderProps* p) { p->borderWidth = 4; }},
      {"negative border width", [](RenderProps* p) { p->borderWidth = -3; }},
      {"line count", [](RenderProps* p) { p->lineCount = 64; }},
      {"ticks hidden", [](RenderProps* p) { p->showTicks = false; }},
      {"graded", [](RenderProps* p) { p->lineType = 1; }},
      {"markers", [](RenderProps* p) { p->lineType = 3; }},
      {"middle", [](RenderProps* p) { p->xPos = 1; }},
      {"curve", [](RenderProps* p) { p->lineType = 5; }},
      {"auto size", [](RenderProps* p) { p->autoSize = true; }},
  };
  for (const Case& c : cases) {
    for (bool rebuild : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (rebuild ? ", rebuilt" : ""));
      RenderProps before = Props(0, 0);
      RenderProps after = before;
      c.change(&after);
      TestLines lines(100);
      lines.SetSpectrum();
      Renderer renderer;
      TestWindow window(402, 152);
      window.Rebuild(renderer, before);
      window.Paint(renderer, before, lines.lines());
      lines.SetAll(-40.0f, -20.0f);  // the rows move a little: the previous frame would be reused
      window.Paint(renderer, before, lines.lines());
      TestLines moved(100);
      moved.SetSpectrum();
      for (int32_t i = 0; i < 100; i += 3) moved.Set(i, -30.0f - static_cast<float>(i % 7), -12.0f);
      TestLines& now = after.lineCount == before.lineCount ? moved : lines;
      if (after.lineCount != before.lineCount) {
        // The list follows the count, as the control's does.
        now.lines().SetLineCount(after.lineCount);
        now.SetSpectrum();
      }
      if (rebuild) window.Rebuild(renderer, after);
      window.Paint(renderer, after, now.lines());
      ASSERT_EQ(window.Read(), testing::Render(402, 152, after, now.lines()));
      // And the frame after that, from whatever the change left kept: the
      // first line and another one up to full scale, so that with the
      // columns reaching into the border their copies reach it too.
      now.Set(0, 3.0f, 3.0f);
      now.Set(7, -5.0f, 0.0f);
      window.Paint(renderer, after, now.lines());
      ASSERT_EQ(window.Read(), testing::Render(402, 152, after, now.lines()));
    }
  }
}

TEST(FrameTest, AFrameAfterAResizeEqualsAFreshControlsFrame) {
  // The window grows and shrinks under a control that keeps its frames; the
  // surfaces are rebuilt for each size, as activation does.
  TestLines lines(100);
  lines.SetSpectrum();
  for (int32_t lineType : {0, 2, 5}) {
    const RenderProps props = Props(lineType, 0);
    Renderer renderer;
    TestWindow big(402, 152);
    big.Rebuild(renderer, props);
    big.Paint(renderer, props, lines.lines());
    for (const auto& [w, h] : {std::pair{300, 101}, std::pair{402, 152}, std::pair{402, 60}, std::pair{403, 152}}) {
      SCOPED_TRACE(::testing::Message() << "lineType " << lineType << " " << w << " x " << h);
      TestWindow window(w, h);
      window.Rebuild(renderer, props);
      lines.Set(w % 100, -10.0f, -3.0f);
      window.Paint(renderer, props, lines.lines());
      EXPECT_EQ(window.Read(), testing::Render(w, h, props, lines.lines()));
      lines.Set((w + 1) % 100, -70.0f, -60.0f);
      window.Paint(renderer, props, lines.lines());
      EXPECT_EQ(window.Read(), testing::Render(w, h, props, lines.lines()));
    }
  }
}

TEST(FrameTest, PaintsAndRebuildsOnSeveralThreads) {
  VUMARA_NEEDS_THREADS();
  // Two painting threads, a rebuilding thread and a thread storing levels:
  // under the thread sanitizer any unguarded use of a surface or a line is
  // reported; afterwards the picture is the one of the final state.
  TestLines lines(100);
  lines.SetSpectrum();
  Renderer renderer;
  TestWindow window(402, 152);
  std::atomic<bool> stop{false};
  const auto paint = [&](int32_t lineType) {
    const RenderProps props = Props(lineType, 0);
    while (!stop.load()) window.Paint(renderer, props, lines.lines());
  };
  std::thread painters[] = {std::thread(paint, 0), std::thread(paint, 5)};
  std::thread levels([&] {
    int32_t step = 0;
    while (!stop.load()) {
      platform::LockGuard guard(lines.lines().LineListLock());
      for (int32_t i = 0; i < lines.lines().Count(); ++i) lines.lines().GetLine(i)->level = -(step % 91);
      ++step;
    }
  });
  for (int round = 0; round < 40; ++round) {
    RenderProps props = Props(round % 4, (round / 4) % 2);
    props.backColor = Rgb(0, 0, 60 + round % 8);
    window.Rebuild(renderer, props);
  }
  stop.store(true);
  for (std::thread& t : painters) t.join();
  levels.join();
  lines.SetSpectrum();
  const RenderProps props = Props(1, 1);
  window.Rebuild(renderer, props);
  window.Paint(renderer, props, lines.lines());
  EXPECT_EQ(window.Read(), testing::Render(402, 152, props, lines.lines()));
}

}  // namespace
}  // namespace vumara::render

namespace vumara::render {
namespace {

// The frame of columns that are all unlit or all lit, composed the long way:
// each line's whole spot surface copied onto its column, clipped by the frame.
Picture WholeColumns(int32_t w, int32_t h, const RenderProps& props, bool lit) {
  const Layout layout = ComputeLayout(w, h, props);
  TestWindow window(w, h);
  gfx::Dc dc = gfx::GetDc(window.window());
  const auto height = static_cast<int32_t>(layout.usedHeight);
  const auto width = static_cast<int32_t>(layout.lineWidth);
  gfx::Bitmap* column =
      lit ? CreateSpotSurface(dc, height, width, props.lineLowColor, props.lineMidColor, props.lineHighColor, props)
          : CreateSpotSurface(dc, height, width, props.backLineLowColor, props.backLineMidColor,
                              props.backLineHighColor, props);
  {
    const gfx::MemoryDc source(dc, column);
    FillSolid(dc, props.backColor, 0, 0, w, h);
    for (int64_t i = 0; i < layout.lineCount; ++i) {
      gfx::BitBlt(dc, static_cast<int32_t>(layout.x0 + i * layout.lineStep), static_cast<int32_t>(layout.y0), width,
                  height, source.get(), 0, 0);
    }
    DrawBorder(dc, window.Rect(), props);
  }
  gfx::DeleteBitmap(column);
  gfx::ReleaseDc(window.window(), dc);
  return window.Read();
}

TEST(FrameTest, BarsTallerAndWiderThanTheFrameShowTheirShownPart) {
  // A negative BorderWidth makes the columns taller and wider than the
  // frame: the surfaces hold only what the frame shows, and the picture is
  // that of the whole columns clipped. (Even spot rows under pxMiddle: with
  // odd ones the centre row is lit at any level.)
  struct Case {
    int32_t lineType, xPos, borderWidth, lineCount;
    bool autoSize;
  };
  const Case cases[] = {{0, 0, -20, 100, false}, {1, 0, -20, 100, true}, {0, 1, -36, 100, false},
                        {1, 1, -36, 100, true},  {0, 0, -300, 3, false}, {1, 1, -300, 3, true}};
  for (const Case& c : cases) {
    for (bool lit : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "lineType " << c.lineType << " xPos " << c.xPos << " border "
                                        << c.borderWidth << " lines " << c.lineCount << (lit ? " lit" : " unlit"));
      RenderProps props = Props(c.lineType, c.xPos);
      props.borderWidth = c.borderWidth;
      props.lineCount = c.lineCount;
      props.autoSize = c.autoSize;
      props.showTicks = false;
      TestLines lines(c.lineCount);
      lines.SetAll(lit ? 0.0f : -91.0f, -91.0f);
      Renderer renderer;
      TestWindow window(402, 152);
      window.Rebuild(renderer, props);
      const Renderer::SurfaceSizes kept = renderer.KeptSurfaceSizes();
      EXPECT_LE(kept.line.cx, 402);
      EXPECT_LE(kept.line.cy, 152);
      EXPECT_GT(int64_t{kept.line.cx} * kept.line.cy, 0);
      window.Paint(renderer, props, lines.lines());
      EXPECT_EQ(window.Read(), WholeColumns(402, 152, props, lit));
    }
  }
}

TEST(FrameTest, HostileGeometryKeepsEverySurfaceWithinTheDrawnFrame) {
  // Values a script may write, at the size of a window and at the sizes an
  // unclamped layout would ask for: no surface exceeds the drawn frame.
  struct Case {
    const char* name;
    int32_t w, h;
    int32_t spotHeight, spotInterval, borderWidth, lineInterval, lineCount;
  };
  const Case cases[] = {
      {"spot height", 402, 152, 16777215, 1, 0, 1, 100},
      {"spot interval", 402, 152, 2, 65536, 0, 1, 100},
      {"negative border", 402, 152, 2, 1, -4000, 1, 3},
      {"very negative border", 402, 152, 2, 1, -1000000, 1, 3},
      {"line interval", 402, 152, 2, 1, 0, 1 << 30, 100},
      {"tall rectangle", 201, 81164736, 16777215, 1, 0, 1, 100},
      {"huge rectangle", 131273, 131088, 2, 1, 65536, 1, 100},
      {"huge and negative", 100000, 100000, 1, 0, -50000, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderProps props = Props(0, 0);
    props.spotHeight = c.spotHeight;
    props.spotInterval = c.spotInterval;
    props.borderWidth = c.borderWidth;
    props.lineInterval = c.lineInterval;
    props.lineCount = c.lineCount;
    TestLines lines(c.lineCount);
    lines.SetSpectrum();
    Renderer renderer;
    TestWindow window(402, 152);
    gfx::Dc dc = gfx::GetDc(window.window());
    const RECT rect{0, 0, c.w, c.h};
    renderer.RebuildSurfaces(dc, rect, rect, props);
    const Renderer::SurfaceSizes kept = renderer.KeptSurfaceSizes();
    const int64_t shownWidth = std::min<int64_t>(c.w, kMaxFrameSide);
    const int64_t shownHeight = std::min<int64_t>(c.h, kMaxFrameSide);
    for (const gfx::Size& s : {kept.backLine, kept.line, kept.backBuffer}) {
      EXPECT_LE(s.cx, shownWidth);
      EXPECT_LE(s.cy, shownHeight);
    }
    renderer.DrawControl(dc, rect, props, lines.lines());
    gfx::ReleaseDc(window.window(), dc);
  }
}

}  // namespace
}  // namespace vumara::render
