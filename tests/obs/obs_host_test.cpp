// The module inside libobs, headless under Xvfb with Mesa's llvmpipe: every frame OBS draws with
// it, read back from a texture of our own, byte for byte against the reference; and the module,
// its settings and texts as OBS reads them, from the layout the run was given (DS_OBS_LAYOUT).
#include <gtest/gtest.h>
#include <obs.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "interface/corner_names.h"
#include "interface/effect_bits.h"
#include "interface/effect_parameters.h"
#include "render/transition_call.h"
#include "tests/obs/obs_test_host.h"
#include "tests/support/reference.h"

namespace ds::test::obs {
namespace {

// One choice of the transition's settings, by the names that are saved. The defaults here match
// those the module must declare, so Look{} also describes a transition whose settings say nothing
// usable.
struct Look {
  const char* corner = "top-left";
  bool reverse = false;
  const char* curve = "linear";
};

// The names are pasted in without escaping, so they must hold no quotes or backslashes. All three
// keys are written each time, so an update leaves nothing of the look before it.
std::string settingsJson(const Look& look) {
  return std::string("{\"corner\": \"") + look.corner +
         "\", \"reverse\": " + (look.reverse ? "true" : "false") + ", \"curve\": \"" + look.curve +
         "\"}";
}

// OBS's slide and swipe ease, written from its definition.
float obsCubicEaseInOut(float t) {
  // The two halves mirror each other around 0.5: t = 0.25 gives 4 * 0.015625 = 0.0625, and t =
  // 0.75 gives u = -0.5 and -0.25 * 0.25 + 1 = 0.9375.
  if (t < 0.5f) return 4.0f * t * t * t;
  const float u = 2.0f * t - 2.0f;
  return (t - 1.0f) * u * u + 1.0f;
}

// What the frame must be: the reference of the effect on the two pictures (a missing side as
// transparent black), the corner as seen on a top-down frame.
std::vector<uint8_t> expectedFrame(const Picture* a, const Picture* b, const Look& look,
                                   float time) {
  // At least one picture must be given, because the frame size comes from it. If both are given
  // they must have the same size, as only this one is measured.
  const Picture& present = a != nullptr ? *a : *b;
  const std::vector<uint8_t> transparent(present.bytes.size(), 0);
  std::vector<uint8_t> output(present.bytes.size());
  uint32_t corner = 0;
  // The corner's bit depends on the row order, so it is looked up for top-down rows. A name not in
  // the table leaves 0 instead of falling back to the default corner.
  for (const ScreenCorner& screenCorner : ScreenCorners) {
    if (std::strcmp(screenCorner.name, look.corner) == 0) {
      corner = cornerBit(screenCorner, RowOrder::TopDown);
    }
  }
  // Easing comes first and progressForCore is applied to its result. Any curve name other than
  // ease-in-out counts as linear.
  const float curved = std::strcmp(look.curve, "ease-in-out") == 0 ? obsCubicEaseInOut(time) : time;
  const TransitionCall call = makeTransitionCall(
      {.output = output.data(),
       .sourceA = a != nullptr ? a->bytes.data() : transparent.data(),
       .sourceB = b != nullptr ? b->bytes.data() : transparent.data(),
       .frameWidth = static_cast<int32_t>(present.width),
       .rowPitch = int64_t{present.width} * 4,
       .bytesPerPixel = 4},
      wholeFrame(static_cast<int32_t>(present.width), static_cast<int32_t>(present.height)),
      {.progress = progressForCore(curved),
       .direction = corner,
       .options = look.reverse ? OptReverse : 0u});
  return referenceRegionShown(call);
}

// The first pixel that differs, for a readable failure.
std::string firstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            uint32_t width) {
  if (got.size() != want.size()) return "sizes differ";
  // i counts bytes, four to a pixel. In a picture 7 wide, byte 45 is channel 1 of pixel 11,
  // reported as (4, 1).
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      const size_t pixel = i / 4;
      return "first difference at pixel (" + std::to_string(pixel % width) + ", " +
             std::to_string(pixel / width) + ") channel " + std::to_string(i % 4) + ": " +
             std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
    }
  }
  return "";
}

// The float just at or above `fraction` of `size` pixels, where trunc(size * t) reaches
// `pixels`, and the one below it: a float product would round one of them the wrong way.
std::vector<float> splitBoundary(uint32_t pixels, uint32_t size) {
  // The division may round to either side of the true fraction, so this is only a starting point.
  // The loops step one float at a time, first up until the product reaches pixels, then down while
  // the next lower float still reaches it. The products are taken in double, which holds them
  // exactly for the frame sizes used here. For 1345 of 1920 the search starts near 0.7005, and the
  // two results truncate to 1345 and 1344.
  float at = static_cast<float>(pixels) / static_cast<float>(size);
  while (static_cast<double>(size) * at < pixels) at = std::nextafter(at, 2.0f);
  while (static_cast<double>(size) * std::nextafter(at, 0.0f) >= pixels) {
    at = std::nextafter(at, 0.0f);
  }
  return {at, std::nextafter(at, 0.0f)};
}

// Tests that draw. They share one host, so a test that changes the canvas has to put it back for
// those that follow.
class ObsDoor : public ::testing::Test {
 protected:
  ObsTestHost& host = ObsTestHost::instance();

  // Renders `a` to `b` at each time with each look, checking every frame.
  void checkFrames(const Picture* a, const Picture* b, const std::vector<Look>& looks,
                   const std::vector<float>& times) {
    // A missing side is passed to OBS as a null source, while expectedFrame fills in zero bytes
    // for the same side.
    obs_source_t* sourceA = a != nullptr ? host.createPictureSource(*a) : nullptr;
    obs_source_t* sourceB = b != nullptr ? host.createPictureSource(*b) : nullptr;
    const Picture& present = a != nullptr ? *a : *b;
    obs_source_t* transition = host.createTransition(TransitionId, "{}");
    ASSERT_NE(transition, nullptr);
    // One transition serves all looks, so this also checks that changed settings take effect on a
    // transition that already exists.
    for (const Look& look : looks) {
      obs_data_t* settings = obs_data_create_from_json(settingsJson(look).c_str());
      obs_source_update(transition, settings);
      obs_data_release(settings);
      // Started again for each look, since a list of times may end at 1, where OBS ends the
      // transition.
      host.startManual(transition, sourceA, sourceB);
      for (const float time : times) {
        SCOPED_TRACE(::testing::Message()
                     << present.width << "x" << present.height << " " << settingsJson(look)
                     << " at " << time << (a == nullptr ? " (A missing)" : "")
                     << (b == nullptr ? " (B missing)" : ""));
        const std::vector<uint8_t> got =
            host.renderAt(transition, time, present.width, present.height);
        const std::vector<uint8_t> want = expectedFrame(a, b, look, time);
        // An EXPECT, so a wrong frame does not stop the remaining times and looks, and the
        // releases below are still reached. The difference is worked out only on failure.
        EXPECT_TRUE(got == want) << firstDifference(got, want, present.width);
      }
    }
    obs_source_release(transition);
    // Null for a missing side, which obs_source_release ignores.
    obs_source_release(sourceA);
    obs_source_release(sourceB);
  }
};

std::vector<Look> everyCornerAndDirection(const char* curve = "linear") {
  std::vector<Look> looks;
  // Walks the same table that expectedFrame searches, so every name produced here has a corner bit
  // there.
  for (const ScreenCorner& corner : ScreenCorners) {
    looks.push_back({corner.name, false, curve});
    looks.push_back({corner.name, true, curve});
  }
  return looks;
}

TEST_F(ObsDoor, EveryCornerAndDirectionFromTheFirstFrameToTheLast) {
  // 1x1 and 7x5 are drawn on the 1920x1080 canvas: OBS refuses canvases that small, and the
  // transition takes its size from its sources.
  const struct {
    uint32_t width;
    uint32_t height;
  } sizes[] = {{1, 1}, {7, 5}, {33, 17}};
  for (const auto& size : sizes) {
    const Picture a = noisePicture(size.width, size.height, 1);
    const Picture b = noisePicture(size.width, size.height, 2);
    std::vector<float> times = {0.0f, 0.25f, 0.5f, 0.7f, 0.999f};
    // The split is aimed just past the middle: column 4 of 7, 17 of 33 and 1 of 1. Each gives two
    // neighbouring floats that must truncate to different columns.
    for (const float boundary : splitBoundary(size.width / 2 + 1, size.width)) {
      if (boundary < 1.0f) times.push_back(boundary);  // 1x1's boundary is 1 itself
    }
    // Last: at 1 OBS ends the transition and shows B itself.
    times.push_back(1.0f);
    checkFrames(&a, &b, everyCornerAndDirection(), times);
  }
}

// In wide frames a small rounding error in the split is enough to move it by a column, so both
// floats around column 1345 of 1920 are drawn. The looks leave out the curve and so use linear.
TEST_F(ObsDoor, LargeFramesAtASplitBoundary) {
  const Picture a = noisePicture(1920, 1080, 3);
  const Picture b = noisePicture(1920, 1080, 4);
  checkFrames(&a, &b, {{"bottom-right", false}, {"top-right", true}}, splitBoundary(1345, 1920));
  const Picture a4k = noisePicture(3840, 2160, 5);
  const Picture b4k = noisePicture(3840, 2160, 6);
  checkFrames(&a4k, &b4k, {{"bottom-left", false}}, {0.3f});
}

// The times cover both halves of the cubic and their meeting point: 0.3 becomes 0.108, 0.5 stays
// 0.5 and 0.62 becomes about 0.78. Rounding progress before easing instead of after could give
// other bytes.
TEST_F(ObsDoor, EaseInOutIsOBSsCubicBeforeTheCoresRule) {
  const Picture a = noisePicture(41, 23, 7);
  const Picture b = noisePicture(41, 23, 8);
  checkFrames(&a, &b, {{"top-left", false, "ease-in-out"}, {"bottom-right", true, "ease-in-out"}},
              {0.1f, 0.3f, 0.5f, 0.62f, 0.9f});
}

TEST_F(ObsDoor, AShowOrHideTransitionKeepsTheTransparentSideAndTheAlpha) {
  // A scene item's show transition has no A, its hide transition no B: OBS hands over a
  // transparent texture of the item's size instead.
  const Picture item = noisePicture(19, 11, 9);
  // All four channels are compared, so lost alpha fails here even where the colours are right.
  checkFrames(nullptr, &item, {{"top-right", false}, {"bottom-left", true}}, {0.0f, 0.4f, 0.8f});
  checkFrames(&item, nullptr, {{"top-right", false}, {"bottom-left", true}}, {0.3f, 0.9f});
}

TEST_F(ObsDoor, TimeRunningBackwardsDrawsEachFrameAfresh) {
  // Studio Mode's T-bar: the time jumps back and forth within one transition.
  const Picture a = noisePicture(29, 13, 10);
  const Picture b = noisePicture(29, 13, 11);
  // Each expected frame is computed from its own time alone, so anything kept from the previous
  // frame, such as tables planned for 0.8 when 0.3 is drawn, shows as a difference.
  checkFrames(&a, &b, {{"bottom-right", false}, {"top-left", true}},
              {0.8f, 0.3f, 0.6f, 0.05f, 0.95f, 0.5f});
}

TEST_F(ObsDoor, AnSrgbCanvasDrawsTheSameBytes) {
  // The expected frames take no account of the canvas, so any colour conversion on an sRGB canvas
  // would show as changed bytes.
  ASSERT_TRUE(host.resetCanvas({.srgb = true}));
  const Picture a = noisePicture(23, 9, 12);
  const Picture b = noisePicture(23, 9, 13);
  checkFrames(&a, &b, {{"bottom-left", false}, {"top-right", true}}, {0.35f, 0.65f});
  // The host outlives this test, so the default canvas is restored. A fatal failure inside
  // checkFrames returns only from that helper, and this line still runs.
  ASSERT_TRUE(host.resetCanvas({}));
}

TEST_F(ObsDoor, AnUnknownCornerInASavedCollectionDrawsTheDefault) {
  const Picture a = noisePicture(13, 7, 14);
  const Picture b = noisePicture(13, 7, 15);
  obs_source_t* sourceA = host.createPictureSource(a);
  obs_source_t* sourceB = host.createPictureSource(b);
  obs_source_t* transition =
      host.createTransition(TransitionId, "{\"corner\": \"middle\", \"curve\": \"bounce\"}");
  host.startManual(transition, sourceA, sourceB);
  const std::vector<uint8_t> got = host.renderAt(transition, 0.45f, a.width, a.height);
  EXPECT_TRUE(got == expectedFrame(&a, &b, Look{}, 0.45f));
  obs_source_release(transition);
  obs_source_release(sourceA);
  obs_source_release(sourceB);
}

// ---- The module as OBS reads it -----------------------------------------------------------

TEST(ObsModule, IsLoadedFromItsLayoutWithItsNameAndDescription) {
  // These tests need no fixture, but each must call instance() before it asks OBS anything,
  // because that brings up the host with the module.
  ObsTestHost& host = ObsTestHost::instance();
  const std::string binary = obs_get_module_binary_path(host.module());
  const std::string data = obs_get_module_data_path(host.module());
  const std::string scratch = host.scratchFolder();
  // The same test runs for either layout. Per user, binary and data share one folder named after
  // the module; otherwise they lie in separate trees below usr in the scratch folder.
  if (host.layout() == Layout::PerUser) {
    EXPECT_EQ(binary, scratch + "/plugins/diagonal-stretch-obs/bin/64bit/diagonal-stretch-obs.so");
    EXPECT_EQ(data, scratch + "/plugins/diagonal-stretch-obs/data");
  } else {
    EXPECT_EQ(binary, scratch + "/usr/lib/x86_64-linux-gnu/obs-plugins/diagonal-stretch-obs.so");
    EXPECT_EQ(data, scratch + "/usr/share/obs/obs-plugins/diagonal-stretch-obs");
  }
  EXPECT_STREQ(obs_get_module_name(host.module()), "Diagonal Stretch");
  EXPECT_NE(std::string(obs_get_module_description(host.module())).find("scene transition"),
            std::string::npos);
}

TEST(ObsModule, RegistersOneTransitionNamedThroughItsLocale) {
  ObsTestHost::instance();
  bool listed = false;
  const char* id = nullptr;
  // The call returns false past the last type, which ends the loop. The id strings belong to OBS
  // and are not freed.
  for (size_t i = 0; obs_enum_transition_types(i, &id); ++i) {
    listed = listed || std::strcmp(id, TransitionId) == 0;
  }
  EXPECT_TRUE(listed);
  EXPECT_STREQ(obs_source_get_display_name(TransitionId), "Diagonal Stretch");
}

TEST(ObsModule, SettingsHaveTheOtherDoorsDefaults) {
  ObsTestHost::instance();
  obs_data_t* defaults = obs_get_source_defaults(TransitionId);
  ASSERT_NE(defaults, nullptr);
  EXPECT_STREQ(obs_data_get_default_string(defaults, "corner"), "top-left");
  // obs_data_get_default_bool also answers false when no default was set, so this line is what
  // proves that reverse has one.
  EXPECT_TRUE(obs_data_has_default_value(defaults, "reverse"));
  EXPECT_FALSE(obs_data_get_default_bool(defaults, "reverse"));
  EXPECT_STREQ(obs_data_get_default_string(defaults, "curve"), "linear");
  obs_data_release(defaults);
}

TEST(ObsModule, PropertiesOfferTheSavedNamesWithTheirLabels) {
  ObsTestHost::instance();
  obs_properties_t* properties = obs_get_source_properties(TransitionId);
  ASSERT_NE(properties, nullptr);
  const struct {
    const char* name;
    const char* label;
    // The value is what a saved collection holds, so changing one would break existing settings;
    // the label is only shown.
    std::vector<std::pair<std::string, std::string>> choices;  // value, label
  } lists[] = {
      {"corner",
       "Corner",
       {{"top-left", "Top left"},
        {"top-right", "Top right"},
        {"bottom-left", "Bottom left"},
        {"bottom-right", "Bottom right"}}},
      {"curve", "Curve", {{"linear", "Linear"}, {"ease-in-out", "Ease in and out"}}},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.name);
    obs_property_t* property = obs_properties_get(properties, list.name);
    // Fatal, because the calls below need a real property. SCOPED_TRACE names the list that
    // failed.
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(obs_property_get_type(property), OBS_PROPERTY_LIST);
    EXPECT_EQ(obs_property_list_format(property), OBS_COMBO_FORMAT_STRING);
    EXPECT_STREQ(obs_property_description(property), list.label);
    std::vector<std::pair<std::string, std::string>> offered;
    for (size_t i = 0; i < obs_property_list_item_count(property); ++i) {
      offered.emplace_back(obs_property_list_item_string(property, i),
                           obs_property_list_item_name(property, i));
    }
    // Compares the lists whole, so a missing, extra or reordered choice fails as well as a wrong
    // text.
    EXPECT_EQ(offered, list.choices);
  }
  obs_property_t* reverse = obs_properties_get(properties, "reverse");
  ASSERT_NE(reverse, nullptr);
  EXPECT_EQ(obs_property_get_type(reverse), OBS_PROPERTY_BOOL);
  EXPECT_STREQ(obs_property_description(reverse), "Reverse");
  // The caller owns the properties it asked for; the single property pointers are part of them and
  // are not released on their own.
  obs_properties_destroy(properties);
}

// The locale's English texts of the declared parameters are the declaration's: one effect, one
// set of words in every door.
TEST(ObsModule, DeclaredParametersAreShownAsDeclared) {
  ObsTestHost::instance();
  obs_properties_t* properties = obs_get_source_properties(TransitionId);
  ASSERT_NE(properties, nullptr);
  // Looked up by the declared name, so a declaration renamed without the module following fails
  // here. The test above compares with literal texts instead, and also covers the curve.
  obs_property_t* corner = obs_properties_get(properties, CornerParameter.name);
  ASSERT_NE(corner, nullptr);
  EXPECT_STREQ(obs_property_description(corner), CornerParameter.label);
  // Fatal, since the loop runs over the declared options and would otherwise not notice extra
  // items in OBS's list.
  ASSERT_EQ(obs_property_list_item_count(corner), CornerOptions.size());
  for (size_t i = 0; i < CornerOptions.size(); ++i) {
    EXPECT_STREQ(obs_property_list_item_string(corner, i), CornerOptions[i].name);
    EXPECT_STREQ(obs_property_list_item_name(corner, i), CornerOptions[i].label);
  }
  obs_property_t* reverse = obs_properties_get(properties, ReverseParameter.name);
  ASSERT_NE(reverse, nullptr);
  EXPECT_STREQ(obs_property_description(reverse), ReverseParameter.label);
  obs_properties_destroy(properties);

  obs_data_t* defaults = obs_get_source_defaults(TransitionId);
  ASSERT_NE(defaults, nullptr);
  // The declaration stores the default corner as an index into CornerOptions, while OBS stores the
  // option's name, so the index is turned into a name first. Reverse is declared as a number,
  // where anything but 0 means true.
  EXPECT_STREQ(obs_data_get_default_string(defaults, CornerParameter.name),
               CornerOptions[static_cast<size_t>(CornerParameter.defaultValue)].name);
  EXPECT_EQ(obs_data_get_default_bool(defaults, ReverseParameter.name),
            ReverseParameter.defaultValue != 0);
  obs_data_release(defaults);
}

}  // namespace
}  // namespace ds::test::obs
