// The built module called the way a frei0r host calls it: what the host is told, the parameters,
// frames against the reference, and careless calls, which must change nothing. The shared cases
// that are whole frames (support/call_cases) run in this program too, through update2.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r/mixer_settings.h"
#include "tests/frei0r/frei0r_module.h"
#include "tests/support/call_cases.h"
#if !defined(_WIN32)
#include "tests/support/elf_exports.h"
#endif
#include "tests/support/file_contents.h"

namespace ds::test {
namespace {

const Frei0rModule& module() { return frei0rModule(); }

const int BadParamIndices[] = {-1, 3, 4, 1000, INT_MAX, INT_MIN};

std::string describe(double progress, const std::string& corner, bool reverse) {
  std::ostringstream text;
  text.precision(17);
  text << "progress " << progress << ", corner " << corner << (reverse ? ", reverse" : "");
  return text.str();
}

uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// ---- What the host is told ---------------------------------------------------------------------

TEST(Frei0rInfo, DescribesAnRgbaMixerOfThreeParameters) {
  f0r_plugin_info_t info{};
  module().getPluginInfo(&info);
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  EXPECT_EQ(info.num_params, 3);
  for (const char* text : {info.name, info.author, info.explanation}) {
    ASSERT_NE(text, nullptr);
    EXPECT_GT(std::strlen(text), 0u);
  }
  module().getPluginInfo(nullptr);
}

TEST(Frei0rInfo, ParametersInTheirOrderWithTheirTypes) {
  const struct {
    int index;
    const char* name;
    int type;
  } expected[] = {
      {0, "progress", F0R_PARAM_DOUBLE},
      {1, "corner", F0R_PARAM_STRING},
      {2, "reverse", F0R_PARAM_BOOL},
  };
  for (const auto& param : expected) {
    SCOPED_TRACE(param.name);
    f0r_param_info_t info{};
    info.type = -1;
    module().getParamInfo(&info, param.index);
    ASSERT_NE(info.name, nullptr);
    EXPECT_STREQ(info.name, param.name);
    EXPECT_EQ(info.type, param.type);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_GT(std::strlen(info.explanation), 0u);
    module().getParamInfo(nullptr, param.index);
  }
}

// The texts a host shows when no description file is installed (MLT makes its metadata of them),
// word for word: composed from the effect's declaration in the frei0r door's names of the two
// pictures, they must read as hosts have always shown them.
TEST(Frei0rInfo, TextsAsHostsShowThem) {
  f0r_plugin_info_t plugin{};
  module().getPluginInfo(&plugin);
  EXPECT_STREQ(plugin.explanation,
               "One picture shrinks by nearest-neighbour sampling into a rectangle at a corner of "
               "the frame while the other fills the rest unscaled");
  const char* const explanations[] = {
      "How far the transition has come: 0 shows the first input, 1 the second",
      "The corner of the shrinking picture: top-left, top-right, bottom-left or bottom-right",
      "The first input shrinks into the corner instead of the second growing out of it",
  };
  for (int index = 0; index < static_cast<int>(std::size(explanations)); ++index) {
    SCOPED_TRACE(index);
    f0r_param_info_t info{};
    module().getParamInfo(&info, index);
    EXPECT_STREQ(info.explanation, explanations[index]);
  }
}

TEST(Frei0rInfo, UnknownParameterIndexLeavesTheInfoAlone) {
  static const char Untouched[] = "untouched";
  for (int index : BadParamIndices) {
    SCOPED_TRACE(index);
    f0r_param_info_t info{Untouched, 77, Untouched};
    module().getParamInfo(&info, index);
    EXPECT_EQ(info.name, Untouched);
    EXPECT_EQ(info.type, 77);
    EXPECT_EQ(info.explanation, Untouched);
  }
}

#if !defined(_WIN32)  // the DLL's export directory is read by tests/check_module_file.py
// Only the frei0r routines may leave the file.
TEST(Frei0rModuleFile, ExportsExactlyTheFrei0rEntryPoints) {
  const std::vector<char> file = fileContents<std::vector<char>>(frei0rModulePath());
  ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);
  const std::set<std::string> exported = elfExportedSymbols(file);
  const std::set<std::string> expected = {
      "f0r_init",      "f0r_deinit",   "f0r_get_plugin_info", "f0r_get_param_info",
      "f0r_construct", "f0r_destruct", "f0r_set_param_value", "f0r_get_param_value",
      "f0r_update",    "f0r_update2"};
  EXPECT_EQ(exported, expected);
}
#endif

// ---- Parameters --------------------------------------------------------------------------------

TEST(Frei0rParams, ProgressReadsBackExactlyAsSet) {
  // Unclamped: the host reads back what it wrote; clamping is the render's business.
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           0.25,
                           -3.5,
                           7.0,
                           std::numeric_limits<double>::denorm_min(),
                           std::nextafter(1.0, 0.0),
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  Frei0rInstance instance(8, 8);
  for (double value : values) {
    instance.setProgress(value);
    EXPECT_EQ(bitsOf(instance.progress()), bitsOf(value)) << value;
  }
}

TEST(Frei0rParams, ReverseIsTrueFromOneHalfUp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  const struct {
    double set;
    double readBack;
  } cases[] = {{0.0, 0.0}, {1.0, 1.0}, {0.5, 1.0},      {0.49999, 0.0},  {-1.0, 0.0},
               {2.0, 1.0}, {nan, 0.0}, {infinity, 1.0}, {-infinity, 0.0}};
  Frei0rInstance instance(8, 8);
  for (const auto& entry : cases) {
    instance.setReverse(1.0 - entry.readBack);  // so that each case changes the value
    instance.setReverse(entry.set);
    EXPECT_EQ(instance.reverse(), entry.readBack) << entry.set;
  }
}

TEST(Frei0rParams, EveryCornerSpellingReadsBackAndDrawsItsCorner) {
  Frei0rInstance instance(9, 7);
  TestFrames frames(9, 7, 5, Rgba);
  instance.setProgress(0.4);
  for (const auto& [name, cornerBit] : Frei0rCorners) {
    SCOPED_TRACE(name);
    // The module matches the host's string and keeps nothing of it.
    std::string hostString = name;
    ::testing::internal::CaptureStderr();
    instance.setCorner(hostString.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    std::fill(hostString.begin(), hostString.end(), '?');
    EXPECT_EQ(instance.corner(), name);
    frames.resetOutput();
    instance.update2(frames);
    EXPECT_TRUE(frames.matchesReference(frei0rReferenceCall(frames, 0.4, name, false)));
  }
}

TEST(Frei0rParams, UnknownCornerKeepsTheLastValidOneAndSaysSoOnOneLine) {
  // A value far longer than any name, quoted cut short; and one with no terminator within the
  // bytes the module may read, ending at a guard page: reading further to refuse it faults.
  const std::string longValue(100000, 'x');
  GuardedBuffer longBuffer(longValue.size() + 1);
  std::memcpy(longBuffer.data(), longValue.c_str(), longValue.size() + 1);
  GuardedBuffer unterminated(ds::frei0r::MaxCornerValueBytes + 1);
  std::memset(unterminated.data(), 'y', unterminated.size());

  const struct {
    const char* what;
    const char* value;
    std::string named;  // what the message must quote of the value
  } cases[] = {
      {"empty", "", "''"},
      {"a word", "middle", "middle"},
      {"capitals", "TOP-LEFT", "TOP-LEFT"},
      {"trailing space", "top-left ", "top-left "},
      {"no dash", "topleft", "topleft"},
      {"a newline inside", "top\nleft", "top\\x0aleft"},
      {"a newline at the end", "br\n", "br\\x0a"},
      {"very long", reinterpret_cast<const char*>(longBuffer.data()), std::string(64, 'x') + "..."},
      {"unterminated", reinterpret_cast<const char*>(unterminated.data()),
       std::string(64, 'y') + "..."},
      {"null", nullptr, ""},
  };
  Frei0rInstance instance(6, 5);
  TestFrames frames(6, 5, 9, Rgba);
  instance.setProgress(0.5);
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    instance.setCorner("tr");
    ::testing::internal::CaptureStderr();
    instance.setCorner(entry.value);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(instance.corner(), "tr");
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(message.back(), '\n') << message;
    EXPECT_NE(message.find(entry.named), std::string::npos) << message;
    for (const auto& [accepted, acceptedBit] : Frei0rLongCorners) {
      EXPECT_NE(message.find(accepted), std::string::npos) << message;
    }
    frames.resetOutput();
    instance.update2(frames);
    EXPECT_TRUE(frames.matchesReference(frei0rReferenceCall(frames, 0.5, "tr", false)));
  }
}

// Each escape is \xHH of one byte, and every byte that could be confused or acted on is escaped:
// the backslash itself, C0 and C1 controls (U+0080..U+009F, as UTF-8), DEL and bytes that are not
// UTF-8. Other UTF-8 passes as it is.
TEST(Frei0rParams, UnknownCornerIsQuotedUnambiguously) {
  const std::string cutBeforeItsEnd = std::string(63, 'x') + "\xc3\xa9";
  const struct {
    const char* what;
    std::string value;
    std::string quoted;
  } cases[] = {
      {"a backslash", "top\\left", "top\\x5cleft"},
      {"the text of an escaped newline", "top\\x0aleft", "top\\x5cx0aleft"},
      {"a newline", "top\nleft", "top\\x0aleft"},
      {"DEL", "tl\x7f", "tl\\x7f"},
      {"the quote around it", "tl'; keeping 'br", "tl\\x27; keeping \\x27br"},
      {"CSI as UTF-8 (U+009B)",
       "\xc2\x9b"
       "31mtl",
       "\\xc2\\x9b31mtl"},
      {"NEL as UTF-8 (U+0085)", "t\xc2\x85l", "t\\xc2\\x85l"},
      {"CSI as a raw byte", "\x9b[31mtl", "\\x9b[31mtl"},
      {"a stray continuation byte", "t\x80l", "t\\x80l"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a sequence cut short", "tl\xe2\x82", "tl\\xe2\\x82"},
      {"a no-break space (U+00A0)", "top\xc2\xa0left", "top\xc2\xa0left"},
      {"letters beyond ASCII", "haut-gauche \xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82",
       "haut-gauche \xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"},
      // The last byte the module reads starts a sequence that goes on past it.
      {"a sequence cut at the limit", cutBeforeItsEnd + "more", std::string(63, 'x') + "\\xc3..."},
  };
  Frei0rInstance instance(6, 5);
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    ::testing::internal::CaptureStderr();
    instance.setCorner(entry.value.c_str());
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("'" + entry.quoted + "'"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(instance.corner(), "top-left");
  }
}

// Hosts set every parameter on every frame: an unknown value is reported by each instance once,
// however often it comes back, and an instance reports a bounded number of values.
TEST(Frei0rParams, UnknownCornerIsReportedOncePerValueAndInstance) {
  auto linesOf = [](const Frei0rInstance& instance, const std::vector<const char*>& values) {
    ::testing::internal::CaptureStderr();
    for (const char* value : values) instance.setCorner(value);
    const std::string log = ::testing::internal::GetCapturedStderr();
    return std::count(log.begin(), log.end(), '\n');
  };
  TestFrames frames(6, 5, 11, Rgba);
  Frei0rInstance first(6, 5);
  first.setProgress(0.5);
  first.setCorner("br");
  ::testing::internal::CaptureStderr();
  for (int frame = 0; frame < 250; ++frame) {
    first.setCorner("middle");
    frames.resetOutput();
    first.update2(frames);
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_TRUE(frames.matchesReference(frei0rReferenceCall(frames, 0.5, "br", false)));

  // A valid value between does not make an unknown one new again; another unknown one is new,
  // as is the same name with other bytes after it, and no value at all.
  EXPECT_EQ(linesOf(first, {"tl", "middle", "tr", "middle"}), 0);
  EXPECT_EQ(linesOf(first, {"centre", "middle ", "centre"}), 2);
  EXPECT_EQ(linesOf(first, {nullptr, nullptr, "tl", nullptr}), 1);
  EXPECT_EQ(first.corner(), "tl");

  // Another instance has not reported anything yet.
  const Frei0rInstance second(6, 5);
  EXPECT_EQ(linesOf(second, {"middle", "middle", nullptr, nullptr}), 2);

  // Past the values it keeps, an instance says once that it stops reporting, then says nothing.
  const Frei0rInstance third(6, 5);
  std::vector<std::string> names;
  for (size_t i = 0; i <= ds::frei0r::ReportedCornerValuesKept + 4; ++i) {
    names.push_back("corner " + std::to_string(i));
  }
  for (size_t i = 0; i < ds::frei0r::ReportedCornerValuesKept; ++i) {
    EXPECT_EQ(linesOf(third, {names[i].c_str(), names[i].c_str()}), 1) << names[i];
  }
  ::testing::internal::CaptureStderr();
  third.setCorner(names[ds::frei0r::ReportedCornerValuesKept].c_str());
  const std::string last = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << last;
  EXPECT_NE(last.find("further unknown corners are not reported"), std::string::npos) << last;
  for (const std::string& name : names) EXPECT_EQ(linesOf(third, {name.c_str()}), 0) << name;
  EXPECT_EQ(linesOf(third, {nullptr}), 0);
}

// ---- Frames against the reference --------------------------------------------------------------

struct FrameSize {
  uint32_t width;
  uint32_t height;
};

// Every corner in both directions at each progress, rendered through the module and compared
// with the reference.
void expectEverySettingMatchesTheReference(TestFrames& frames, Frei0rInstance& instance,
                                           std::span<const double> progresses) {
  for (const auto& [corner, cornerBit] : Frei0rLongCorners) {
    for (const bool reverse : {false, true}) {
      instance.setCorner(corner);
      instance.setReverse(reverse ? 1.0 : 0.0);
      for (const double progress : progresses) {
        instance.setProgress(progress);
        frames.resetOutput();
        instance.update2(frames);
        EXPECT_TRUE(frames.matchesReference(frei0rReferenceCall(frames, progress, corner, reverse)))
            << describe(progress, corner, reverse);
      }
    }
  }
}

// The double a host sends is rounded to the core's single precision before any split is worked
// out: at k / width the two can fall on either side of a whole column (0.7 * 10 is 7, but
// 0.7f * 10 is 6.99...), and a double just inside an end point can be the end point in single
// precision. Each corner and progress that a float can hold is a shared case
// (EveryCornerOverWholeFrames in support/call_cases), which this program runs too.
TEST(Frei0rRender, SplitsFollowTheSinglePrecisionProgress) {
  const FrameSize sizes[] = {{10, 10}, {7, 3}, {97, 61}, {100, 1}};
  for (const FrameSize size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    TestFrames frames(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height), 3, Rgba);
    Frei0rInstance instance(size.width, size.height);
    // 0 and 1 once in single precision, doubles far below the smallest float step, and one
    // that single precision only approximates.
    std::vector<double> progresses = {std::numeric_limits<double>::denorm_min(),
                                      std::nextafter(1.0, 0.0), 1e-300, 1e-9};
    for (uint32_t k = 1; k < std::max(size.width, size.height); ++k) {
      for (const uint32_t extent : {size.width, size.height}) {
        const double exact = static_cast<double>(k) / extent;
        if (exact >= 1.0) continue;
        progresses.insert(progresses.end(),
                          {exact, std::nextafter(exact, 0.0), std::nextafter(exact, 1.0)});
      }
    }
    expectEverySettingMatchesTheReference(frames, instance, progresses);
  }
}

TEST(Frei0rRender, SingleInputUpdateShowsThatInput) {
  const FrameSize sizes[] = {{1, 1}, {7, 5}, {40, 23}};
  const double progresses[] = {0.0, 0.3, 0.5, 1.0, std::numeric_limits<double>::quiet_NaN()};
  for (const FrameSize size : sizes) {
    TestFrames frames(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height), 4, Rgba);
    Frei0rInstance instance(size.width, size.height);
    for (const auto& [corner, cornerBit] : Frei0rLongCorners) {
      for (const bool reverse : {false, true}) {
        for (const double progress : progresses) {
          instance.setCorner(corner);
          instance.setReverse(reverse ? 1.0 : 0.0);
          instance.setProgress(progress);
          frames.resetOutput();
          module().update(instance.handle(), 1.0, pixelsOf(frames.sourceA()),
                          pixelsOf(frames.output()));
          // Progress 0 is the plain copy of the first input.
          EXPECT_TRUE(frames.matchesReference(frei0rReferenceCall(frames, 0.0, corner, reverse)))
              << size.width << "x" << size.height << ", " << describe(progress, corner, reverse);
        }
      }
    }
  }
}

// ---- Careless calls ----------------------------------------------------------------------------

TEST(Frei0rBadInput, NullInstanceIsIgnoredByEveryEntry) {
  TestFrames frames(5, 4, 1, Rgba);
  double number = 0.75;
  f0r_param_string string = const_cast<char*>("tl");
  for (int index = 0; index < 3; ++index) {
    f0r_param_t param = index == 1 ? static_cast<f0r_param_t>(&string) : &number;
    module().setParamValue(nullptr, param, index);
    module().getParamValue(nullptr, param, index);
  }
  EXPECT_EQ(number, 0.75);
  EXPECT_STREQ(string, "tl");
  module().update2(nullptr, 0.0, pixelsOf(frames.sourceA()), pixelsOf(frames.sourceB()), nullptr,
                   pixelsOf(frames.output()));
  module().update(nullptr, 0.0, pixelsOf(frames.sourceA()), pixelsOf(frames.output()));
  EXPECT_TRUE(frames.untouched());
  module().destruct(nullptr);
}

TEST(Frei0rBadInput, NullFrameWritesNothing) {
  TestFrames frames(6, 5, 2, Rgba);
  const uint32_t* a = pixelsOf(frames.sourceA());
  uint32_t* out = pixelsOf(frames.output());
  // One null frame at a time is a shared case (InvalidCallsAreRefusedUntouched).
  const struct {
    const char* what;
    const uint32_t* first;
    const uint32_t* second;
    uint32_t* output;
  } cases[] = {
      {"both inputs", nullptr, nullptr, out},
      {"everything", nullptr, nullptr, nullptr},
  };
  Frei0rInstance instance(6, 5);
  // The end points are plain copies: they too must look at the frames first.
  for (const double progress : {0.0, 0.5, 1.0}) {
    instance.setProgress(progress);
    for (const auto& entry : cases) {
      module().update2(instance.handle(), 0.0, entry.first, entry.second, nullptr, entry.output);
      EXPECT_TRUE(frames.untouched()) << entry.what << " null, progress " << progress;
    }
    module().update(instance.handle(), 0.0, nullptr, out);
    module().update(instance.handle(), 0.0, a, nullptr);
    EXPECT_TRUE(frames.untouched()) << "update, progress " << progress;
  }
}

TEST(Frei0rBadInput, NullParamPointerIsIgnored) {
  Frei0rInstance instance(4, 4);
  instance.setProgress(0.25);
  instance.setCorner("bl");
  instance.setReverse(1.0);
  for (int index : {0, 1, 2, -1, 3}) {
    module().setParamValue(instance.handle(), nullptr, index);
    module().getParamValue(instance.handle(), nullptr, index);
  }
  EXPECT_EQ(instance.progress(), 0.25);
  EXPECT_EQ(instance.corner(), "bl");
  EXPECT_EQ(instance.reverse(), 1.0);
}

TEST(Frei0rBadInput, UnknownParamIndexChangesAndWritesNothing) {
  Frei0rInstance instance(4, 4);
  instance.setProgress(0.25);
  instance.setCorner("bl");
  instance.setReverse(1.0);
  for (int index : BadParamIndices) {
    SCOPED_TRACE(index);
    double number = 0.0;
    f0r_param_string string = const_cast<char*>("tr");
    module().setParamValue(instance.handle(), &number, index);
    module().setParamValue(instance.handle(), &string, index);
    EXPECT_EQ(instance.progress(), 0.25);
    EXPECT_EQ(instance.corner(), "bl");
    EXPECT_EQ(instance.reverse(), 1.0);
    // Read into guarded memory of a double's size: a write of any other size, or at all, shows.
    GuardedBuffer target(sizeof(double));
    std::memset(target.data(), 0xA5, target.size());
    module().getParamValue(instance.handle(), target.data(), index);
    EXPECT_EQ(std::count(target.data(), target.data() + target.size(), 0xA5),
              static_cast<std::ptrdiff_t>(target.size()));
  }
}

// An instance of a size stated by the host, updated through both entry points at the end points
// and between: none may touch the (small) buffers it is given.
void expectEveryUpdateLeavesTheFrames(FrameSize size, TestFrames& frames, const char* corner) {
  SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
  Frei0rInstance instance(size.width, size.height);
  instance.setCorner(corner);
  EXPECT_EQ(instance.corner(), corner);
  for (const double progress : {0.0, 0.5, 1.0}) {
    instance.setProgress(progress);
    instance.update2(frames);
    module().update(instance.handle(), 0.0, pixelsOf(frames.sourceA()), pixelsOf(frames.output()));
    EXPECT_TRUE(frames.untouched()) << progress;
  }
}

TEST(Frei0rBadInput, EmptyFrameSizeDrawsNothing) {
  TestFrames frames(5, 5, 6, Rgba);
  for (const FrameSize size : {FrameSize{0, 0}, FrameSize{0, 5}, FrameSize{5, 0}}) {
    expectEveryUpdateLeavesTheFrames(size, frames, "br");
  }
}

// Sizes no frame can have, in any address space or for the core's 32-bit coordinates: a host that
// states one cannot have the frame, so the small buffers it passes must stay as they are. Some fit
// the core's coordinates and a pointer difference but not any process's memory: 2^31 - 1 by 2^30
// is 8 EiB, and 2^27 by 2^27 is 2^56 bytes, a whole 57-bit address space's user half.
TEST(Frei0rBadInput, SizeBeyondMemoryDrawsNothing) {
  const FrameSize sizes[] = {
      {0xFFFFFFFF, 0xFFFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000, 0x80000000},
      {0xFFFFFFFF, 1},          {1, 0xFFFFFFFF},          {0x80000000, 1},
      {1, 0x80000000},          {0x7FFFFFFF, 0x40000000}, {0x40000000, 0x7FFFFFFF},
      {0x8000000, 0x8000000},
  };
  TestFrames frames(16, 16, 7, Rgba);
  for (const FrameSize size : sizes) expectEveryUpdateLeavesTheFrames(size, frames, "top-left");
}

// The plug-in as an entry of the shared cases: the whole frame of a fresh instance of the case's
// size, its corner and direction set as a host sets them, drawn by update2.
class Frei0rEntry final : public CallEntry {
 public:
  const char* name() const override { return "Frei0r"; }
  EntryKind kind() const override { return EntryKind::Frei0r; }
  std::vector<EntryLayout> layouts() const override { return {{4, 0}}; }
  std::optional<int32_t> run(const CallCase&, Outcome, const TransitionCall& call) override {
    Frei0rInstance instance(static_cast<unsigned>(call.regionWidth),
                            static_cast<unsigned>(call.regionHeight));
    instance.setProgress(call.progress);
    instance.setCorner(frei0rCornerName(call.direction));
    instance.setReverse((call.options & OptReverse) != 0 ? 1.0 : 0.0);
    instance.update2(call.sourceA, call.sourceB, call.output);
    return std::nullopt;  // update2 answers nothing
  }
};

}  // namespace

// This program gives the shared cases and the regressions to the plug-in alone.
const std::vector<CallEntry*>& entriesOfThisProgram() {
  static Frei0rEntry frei0r;
  static const std::vector<CallEntry*> entries = {&frei0r};
  return entries;
}

}  // namespace ds::test
