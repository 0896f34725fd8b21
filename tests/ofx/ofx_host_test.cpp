// DiagonalStretch.ofx.bundle loaded by our own host as an editor loads it: what the host reads of
// the description, renders byte for byte against the reference (both contexts, every corner and
// direction, every depth and component layout, row layouts, offset bounds, render scale, windows
// and tiles), the identity action, and the refusals of what hosts have been seen to hand over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interface/corner_names.h"
#include "ofx/ofx_api.h"
#include "tests/ofx/ofx_description_listing.h"
#include "tests/ofx/ofx_test_host.h"
#include "tests/ofx/ofx_test_images.h"
#include "tests/ofx/recorded_listing.h"
#if !defined(_WIN32)
#include "tests/support/elf_exports.h"
#endif
#include "tests/support/file_contents.h"
#include "tests/support/seeded_rounds.h"

namespace ds::test {
namespace {

const char* const Contexts[] = {ofx::ImageEffectContextTransition, ofx::ImageEffectContextGeneral};

OfxHost& host() {
  static OfxHost& loaded = []() -> OfxHost& {
    useTheBuiltBundle();
    return OfxHost::get();
  }();
  return loaded;
}

// Every test starts from the loaded host, so a bundle that fails to load fails each one clearly.
class OfxHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(host()) << "the bundle does not load";
    host().clearMessages();
  }
};

std::string nameOf(const ofx::RectI& rect) {
  std::ostringstream text;
  text << "(" << rect.x1 << ", " << rect.y1 << ")-(" << rect.x2 << ", " << rect.y2 << ")";
  return text.str();
}

std::string describe(const OfxSettings& settings) {
  std::ostringstream text;
  text.precision(17);
  text << "progress " << settings.progress << ", " << ScreenCorners[settings.corner].name
       << (settings.reverse ? ", reverse" : "");
  return text.str();
}

// The parameters of `instance` as `settings` say, its progress the same at every time.
void setSettings(OfxInstance& instance, const OfxSettings& settings) {
  const std::string context =
      instance.effect().properties().strings(ofx::ImageEffectPropContext).at(0);
  const char* progress =
      context == ofx::ImageEffectContextTransition ? ofx::TransitionParamName : "progress";
  instance.param(progress).setDouble(settings.progress);
  instance.param("corner").setInt(settings.corner);
  instance.param("reverse").setInt(settings.reverse ? 1 : 0);
}

void setImages(OfxInstance& instance, const OfxTestImage& from, const OfxTestImage& to,
               const OfxTestImage& output) {
  instance.setImage(ofx::TransitionSourceFromClipName, from.handed());
  instance.setImage(ofx::TransitionSourceToClipName, to.handed());
  instance.setImage(ofx::OutputClipName, output.handed());
}

// One render of args.window into `output`: every pixel of the window as the reference draws the
// whole frame, every other byte of the output as it was, every image handed back.
::testing::AssertionResult rendersTheReference(OfxInstance& instance, const OfxTestImage& from,
                                               const OfxTestImage& to, const OfxTestImage& output,
                                               const OfxSettings& settings,
                                               const OfxRenderArgs& args) {
  setSettings(instance, settings);
  setImages(instance, from, to, output);
  const std::vector<uint8_t> before = output.bytes();
  const ofx::Status status = instance.render(args);
  if (status != ofx::StatOK) {
    return ::testing::AssertionFailure() << "render answered " << status;
  }
  if (instance.imagesHeld() != 0) {
    return ::testing::AssertionFailure() << instance.imagesHeld() << " images not released";
  }
  const std::vector<uint8_t> expected = expectedOfxOutput(
      output, before, referenceOfxFrame(from, to, settings), from.bounds(), args.window);
  const std::string difference = firstOfxDifference(output, output.bytes(), expected, args.window);
  if (!difference.empty()) return ::testing::AssertionFailure() << difference;
  return ::testing::AssertionSuccess();
}

// Sources of `bounds` that nothing may write, and an output of the same bounds.
struct FrameImages {
  FrameImages(const ofx::RectI& bounds, OfxPixelFormat format, uint32_t seed,
              OfxRowLayout fromLayout = OfxRowLayout::Packed,
              OfxRowLayout toLayout = OfxRowLayout::Packed,
              OfxRowLayout outputLayout = OfxRowLayout::Packed)
      : from(bounds, format, fromLayout, seed),
        to(bounds, format, toLayout, seed + 1),
        output(bounds, format, outputLayout, seed + 2) {
    from.makeReadOnly();
    to.makeReadOnly();
  }
  OfxTestImage from, to, output;
};

OfxRenderArgs wholeFrameArgs(const ofx::RectI& bounds, double time = 0.0) {
  return {.time = time, .window = bounds};
}

// ---- What the host reads of the description -----------------------------------------------------

TEST_F(OfxHostTest, PluginRecordAsTheHostFindsIt) {
  EXPECT_EQ(host().pluginCount(), 1);
  const ofx::Plugin& plugin = host().plugin();
  EXPECT_STREQ(plugin.pluginApi, ofx::ImageEffectPluginApi);
  EXPECT_EQ(plugin.apiVersion, 1);
  EXPECT_STREQ(plugin.pluginIdentifier, "org.diagonalstretch.DiagonalStretch");
  EXPECT_EQ(plugin.pluginVersionMajor, 2u);
  EXPECT_EQ(plugin.pluginVersionMinor, 0u);
#if defined(_WIN32)
  const char* const arch = "Win64";
#else
  const char* const arch = "Linux-x86-64";
#endif
  EXPECT_EQ(host().binaryPath().parent_path().filename().string(), arch);
  EXPECT_EQ(host().binaryPath().filename().string(), "DiagonalStretch.ofx");
}

TEST_F(OfxHostTest, EffectDescriptionDeclaresWhatTheCoreDoes) {
  const OfxPropertySet& p = host().descriptor().properties();
  EXPECT_EQ(p.strings(ofx::PropLabel), std::vector<std::string>{"Diagonal Stretch"});
  // Transition first: one host uses only the first context listed.
  EXPECT_EQ(p.strings(ofx::ImageEffectPropSupportedContexts),
            (std::vector<std::string>{ofx::ImageEffectContextTransition,
                                      ofx::ImageEffectContextGeneral}));
  const std::vector<std::string> depths = p.strings(ofx::ImageEffectPropSupportedPixelDepths);
  EXPECT_EQ(std::set<std::string>(depths.begin(), depths.end()),
            (std::set<std::string>{ofx::BitDepthByte, ofx::BitDepthShort, ofx::BitDepthHalf,
                                   ofx::BitDepthFloat}));
  EXPECT_EQ(p.strings(ofx::ImageEffectPluginRenderThreadSafety),
            std::vector<std::string>{ofx::ImageEffectRenderFullySafe});
  const struct {
    const char* name;
    int value;
  } flags[] = {
      {ofx::ImageEffectPluginPropHostFrameThreading, 0},
      {ofx::ImageEffectPropSupportsTiles, 1},
      {ofx::ImageEffectPropSupportsMultiResolution, 1},
      {ofx::ImageEffectPropTemporalClipAccess, 0},
      {ofx::ImageEffectPluginPropFieldRenderTwiceAlways, 0},
      {ofx::ImageEffectPluginPropSingleInstance, 0},
      {ofx::ImageEffectPropSupportsMultipleClipDepths, 0},
  };
  for (const auto& flag : flags) {
    // A host library's defaults differ from ours for most of these: each must be set, as an int.
    EXPECT_EQ(p.ints(flag.name), std::vector<int>{flag.value}) << flag.name;
  }
  EXPECT_EQ(p.ints(ofx::PropVersion), (std::vector<int>{2, 0}));
}

// Every property of the description in both contexts, as hosts have read it: the labels, hints
// and defaults come from the effect's declaration, and a change there must not change what any
// host reads. A deliberate change records the listing anew:
//   build/native/tests/ofx/ds_ofx_describe > tests/ofx/description_listing.txt
TEST_F(OfxHostTest, DescriptionIsTheRecordedOne) {
  EXPECT_EQ(ofxDescriptionListing(host()), RecordedDescriptionListing);
}

TEST_F(OfxHostTest, ClipsOfEachContext) {
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    const OfxEffect& described = host().contextDescriptor(context);
    std::vector<std::string> names;
    for (const auto& clip : described.clips()) names.push_back(clip->name());
    EXPECT_EQ(names,
              (std::vector<std::string>{ofx::TransitionSourceFromClipName,
                                        ofx::TransitionSourceToClipName, ofx::OutputClipName}));
    for (const auto& clip : described.clips()) {
      SCOPED_TRACE(clip->name());
      const std::vector<std::string> components =
          clip->properties().strings(ofx::ImageEffectPropSupportedComponents);
      EXPECT_EQ(std::set<std::string>(components.begin(), components.end()),
                (std::set<std::string>{ofx::ImageComponentRgba, ofx::ImageComponentRgb,
                                       ofx::ImageComponentAlpha}));
      EXPECT_EQ(clip->properties().strings(ofx::ImageClipPropFieldExtraction),
                std::vector<std::string>{ofx::ImageFieldBoth});
      EXPECT_NE(clip->properties().ints(ofx::ImageClipPropOptional), std::vector<int>{1});
    }
  }
}

TEST_F(OfxHostTest, ParametersOfEachContextOnOnePage) {
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    const bool general = std::string(context) == ofx::ImageEffectContextGeneral;
    const OfxParamSet& params = host().contextDescriptor(context).params();
    // Ours, in the order a host shows them; the Transition context's progress is the host's.
    std::vector<std::string> expected = {"corner", "reverse"};
    if (general) expected.insert(expected.begin(), "progress");
    EXPECT_EQ(params.find("progress") != nullptr, general);
    // The Transition context's own parameter must be declared by the plug-in, and left to the
    // host to label and place.
    const OfxParam* transition = params.find(ofx::TransitionParamName);
    EXPECT_EQ(transition != nullptr, !general);
    if (transition != nullptr) {
      EXPECT_EQ(transition->type(), ofx::ParamTypeDouble);
      EXPECT_FALSE(transition->properties().has(ofx::PropLabel));
    }

    const struct {
      const char* name;
      const char* type;
      const char* label;
    } ours[] = {{"progress", ofx::ParamTypeDouble, "Progress"},
                {"corner", ofx::ParamTypeChoice, "Corner"},
                {"reverse", ofx::ParamTypeBoolean, "Reverse"}};
    for (const auto& entry : ours) {
      const OfxParam* param = params.find(entry.name);
      if (param == nullptr) {
        EXPECT_FALSE(general && std::string(entry.name) == "progress") << "no " << entry.name;
        continue;
      }
      SCOPED_TRACE(entry.name);
      EXPECT_EQ(param->type(), entry.type);
      EXPECT_EQ(param->properties().strings(ofx::PropLabel), std::vector<std::string>{entry.label});
      const std::vector<std::string> hint = param->properties().strings(ofx::ParamPropHint);
      EXPECT_TRUE(hint.size() == 1 && !hint[0].empty());
    }
    if (const OfxParam* progress = params.find("progress")) {
      const OfxPropertySet& p = progress->properties();
      EXPECT_EQ(p.doubles(ofx::ParamPropDefault), std::vector<double>{0.5});
      EXPECT_EQ(p.ints(ofx::ParamPropAnimates), std::vector<int>{1});
    }
    // Resolve clamps a double without a range to (-1, 1).
    for (const auto& param : params.params()) {
      if (param->type() != ofx::ParamTypeDouble) continue;
      SCOPED_TRACE(param->name());
      const OfxPropertySet& p = param->properties();
      EXPECT_EQ(p.doubles(ofx::ParamPropMin), std::vector<double>{0.0});
      EXPECT_EQ(p.doubles(ofx::ParamPropMax), std::vector<double>{1.0});
      EXPECT_EQ(p.doubles(ofx::ParamPropDisplayMin), std::vector<double>{0.0});
      EXPECT_EQ(p.doubles(ofx::ParamPropDisplayMax), std::vector<double>{1.0});
    }
    if (const OfxParam* corner = params.find("corner")) {
      EXPECT_EQ(corner->properties().ints(ofx::ParamPropDefault), std::vector<int>{0});
    }
    if (const OfxParam* reverse = params.find("reverse")) {
      EXPECT_EQ(reverse->properties().ints(ofx::ParamPropDefault), std::vector<int>{0});
    }
    std::vector<const OfxParam*> pages;
    for (const auto& param : params.params()) {
      if (param->type() == ofx::ParamTypePage) pages.push_back(param.get());
    }
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->name(), "Controls");
    EXPECT_EQ(pages[0]->properties().strings(ofx::ParamPropPageChild), expected);
  }
}

// What an editor shows of the clips and the Corner choice, in both contexts: the options' index
// is what projects store, so option i stays ScreenCorners[i]; none of OpenFX 1.5's choice
// properties (its display order would be this order, its string enumeration belongs to another
// parameter type, whose projects store strings); the host's own Transition parameter bare, as
// the plug-in may not label or present it. And nothing else a host reads changed: each clip and
// parameter carries exactly the properties listed (besides the type and name the host sets).
TEST_F(OfxHostTest, LabelsEditorsShow) {
  const std::vector<std::string> cornerLabels = {"Top left", "Top right", "Bottom left",
                                                 "Bottom right"};
  const std::vector<std::string> cornerNames = {"top-left", "top-right", "bottom-left",
                                                "bottom-right"};
  for (size_t i = 0; i < std::size(ScreenCorners); ++i) {
    EXPECT_EQ(ScreenCorners[i].name, cornerNames.at(i)) << "option " << i << " moved";
  }
  using Names = std::set<std::string>;
  const Names clipProperties = {ofx::ImageClipPropFieldExtraction, ofx::ImageClipPropOptional,
                                ofx::ImageEffectPropSupportedComponents,
                                ofx::ImageEffectPropSupportsTiles,
                                ofx::ImageEffectPropTemporalClipAccess};
  const Names labelled = {ofx::PropLabel, ofx::ParamPropHint, ofx::ParamPropScriptName};
  const Names unitRange = {ofx::ParamPropDoubleType, ofx::ParamPropMin, ofx::ParamPropMax,
                           ofx::ParamPropDisplayMin, ofx::ParamPropDisplayMax};
  auto with = [](Names names, const Names& more) {
    names.insert(more.begin(), more.end());
    return names;
  };
  const std::map<std::string, Names> paramProperties = {
      {ofx::TransitionParamName, unitRange},
      {"progress",
       with(with(labelled, unitRange), {ofx::ParamPropDefault, ofx::ParamPropAnimates,
                                        ofx::ParamPropIncrement, ofx::ParamPropDigits})},
      {"corner", with(labelled, {ofx::ParamPropChoiceOption, ofx::ParamPropDefault})},
      {"reverse", with(labelled, {ofx::ParamPropDefault})},
      {"Controls", {ofx::PropLabel, ofx::ParamPropPageChild}},
  };
  auto ownProperties = [](const OfxPropertySet& properties) {
    Names names;
    for (const std::string& name : properties.names()) {
      if (name != ofx::PropType && name != ofx::PropName && name != "OfxParamPropType") {
        names.insert(name);
      }
    }
    return names;
  };
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    const OfxEffect& described = host().contextDescriptor(context);
    const std::map<std::string, std::vector<std::string>> clipLabels = {
        {ofx::TransitionSourceFromClipName, {"From"}},
        {ofx::TransitionSourceToClipName, {"To"}},
        {ofx::OutputClipName, {}}};
    for (const auto& clip : described.clips()) {
      SCOPED_TRACE(clip->name());
      const std::vector<std::string>& label = clipLabels.at(clip->name());
      EXPECT_EQ(clip->properties().strings(ofx::PropLabel), label);
      EXPECT_EQ(ownProperties(clip->properties()),
                label.empty() ? clipProperties : with(clipProperties, {ofx::PropLabel}));
    }
    for (const auto& param : described.params().params()) {
      SCOPED_TRACE(param->name());
      EXPECT_EQ(ownProperties(param->properties()), paramProperties.at(param->name()));
    }
    const OfxParam* corner = described.params().find("corner");
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->properties().strings(ofx::ParamPropChoiceOption), cornerLabels);
  }
}

#if !defined(_WIN32)  // the Win64 binary's exports are the .def's
// Only the two routines may leave the binary.
TEST_F(OfxHostTest, BinaryExportsOnlyTheTwoRoutines) {
  const std::vector<char> file = fileContents<std::vector<char>>(host().binaryPath().string());
  ASSERT_GT(file.size(), size_t{EI_NIDENT});
  ASSERT_EQ(std::memcmp(file.data(), ELFMAG, SELFMAG), 0);
  const std::set<std::string> exported = elfExportedSymbols(file);
  EXPECT_EQ(exported, (std::set<std::string>{"OfxGetNumberOfPlugins", "OfxGetPlugin"}));
}
#endif

TEST_F(OfxHostTest, RegionOfDefinitionAndRegionsOfInterestAreSourceFromsWhole) {
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    OfxInstance instance(context);
    const ofx::RectI bounds{-20, 7, 44, 39};
    FrameImages images(bounds, OfxPixelFormats[3], 1);
    setImages(instance, images.from, images.to, images.output);
    OfxPropertySet inArgs;
    inArgs.setDouble(ofx::PropTime, 3.0);
    inArgs.setDoubles(ofx::ImageEffectPropRenderScale, {1.0, 1.0});
    inArgs.setDoubles("OfxImageEffectPropRegionOfInterest", {0.0, 10.0, 5.0, 20.0});
    OfxPropertySet outArgs;
    EXPECT_EQ(host().action(ofx::ImageEffectActionGetRegionOfDefinition, instance.handle(), &inArgs,
                            &outArgs),
              ofx::StatOK);
    const std::vector<double> whole = {-20, 7, 44, 39};
    EXPECT_EQ(outArgs.doubles(ofx::ImageEffectPropRegionOfDefinition), whole);
    OfxPropertySet regions;
    EXPECT_EQ(host().action(ofx::ImageEffectActionGetRegionsOfInterest, instance.handle(), &inArgs,
                            &regions),
              ofx::StatOK);
    for (const char* clip : {ofx::TransitionSourceFromClipName, ofx::TransitionSourceToClipName}) {
      EXPECT_EQ(regions.doubles(std::string(ofx::ImageClipPropRoiPrefix) + clip), whole) << clip;
    }
  }
}

// ---- Renders against the reference
// ---------------------------------------------------------------

const double Progresses[] = {0.0,   1.0, 0.3,  0.5, 0.77, 1e-6, std::nextafter(1.0, 0.0),
                             -0.25, 1.5, -1e9, 1e9};

TEST_F(OfxHostTest, EveryCornerDirectionAndProgressInBothContexts) {
  // Bounds away from the origin, a frame of odd sizes: the sampling steps are uneven.
  const ofx::RectI bounds{13, -9, 13 + 23, -9 + 17};
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    OfxInstance instance(context);
    for (const OfxPixelFormat format : {OfxPixelFormats[3], OfxPixelFormats[0]}) {
      SCOPED_TRACE(format.depth);
      FrameImages images(bounds, format, 7);
      for (int corner = 0; corner < 4; ++corner) {
        for (const bool reverse : {false, true}) {
          for (const double progress : Progresses) {
            const OfxSettings settings{progress, corner, reverse};
            EXPECT_TRUE(rendersTheReference(instance, images.from, images.to, images.output,
                                            settings, wholeFrameArgs(bounds, 2.0)))
                << describe(settings);
          }
        }
      }
    }
  }
  EXPECT_TRUE(host().messages().empty());
}

TEST_F(OfxHostTest, EveryDepthAndComponentLayout) {
  const ofx::RectI bounds{0, 0, 19, 11};
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    OfxInstance instance(context);
    for (const OfxPixelFormat& format : OfxPixelFormats) {
      SCOPED_TRACE(std::string(format.depth) + " " + format.components);
      FrameImages images(bounds, format, 11);
      for (int corner = 0; corner < 4; ++corner) {
        const OfxSettings settings{0.45, corner, corner % 2 == 1};
        EXPECT_TRUE(rendersTheReference(instance, images.from, images.to, images.output, settings,
                                        wholeFrameArgs(bounds)))
            << describe(settings);
      }
    }
  }
}

TEST_F(OfxHostTest, RowLayoutsOfEachImageApart) {
  // Each layout for all three images, and the three images each laid out otherwise: the sources
  // then have row bytes of their own.
  struct Layouts {
    OfxRowLayout from, to, output;
  };
  std::vector<Layouts> cases;
  for (const OfxRowLayout layout : OfxRowLayouts) cases.push_back({layout, layout, layout});
  cases.push_back({OfxRowLayout::Padded, OfxRowLayout::Falling, OfxRowLayout::FencedEnd});
  cases.push_back({OfxRowLayout::FencedStart, OfxRowLayout::Packed, OfxRowLayout::Falling});
  cases.push_back({OfxRowLayout::Falling, OfxRowLayout::FencedEnd, OfxRowLayout::Packed});
  const ofx::RectI bounds{-5, 3, 26, 24};
  OfxInstance instance(ofx::ImageEffectContextGeneral);
  for (const Layouts& layouts : cases) {
    SCOPED_TRACE(std::string(nameOf(layouts.from)) + ", " + nameOf(layouts.to) + ", " +
                 nameOf(layouts.output));
    for (const OfxPixelFormat& format : OfxPixelFormats) {
      SCOPED_TRACE(std::string(format.depth) + " " + format.components);
      FrameImages images(bounds, format, 23, layouts.from, layouts.to, layouts.output);
      for (const OfxSettings settings : {OfxSettings{0.6, 3, false}, OfxSettings{0.35, 0, true}}) {
        EXPECT_TRUE(rendersTheReference(instance, images.from, images.to, images.output, settings,
                                        wholeFrameArgs(bounds)))
            << describe(settings);
      }
    }
  }
}

TEST_F(OfxHostTest, HalfSizeImagesAtRenderScaleOneHalf) {
  // The project is 40 x 30; at render scale 0.5 the images are 20 x 15 and the frame is theirs.
  // Fusion has been seen to give the images another scale than the arguments: the bounds decide.
  const ofx::RectI half{0, 0, 20, 15};
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    OfxInstance instance(context);
    for (const double imageScale : {0.5, 1.0}) {
      FrameImages images(half, OfxPixelFormats[3], 31);
      OfxHandedImage from = images.from.handed(), to = images.to.handed(),
                     out = images.output.handed();
      for (OfxHandedImage* handed : {&from, &to, &out}) {
        handed->renderScale = {imageScale, imageScale};
        handed->regionOfDefinition = ofx::RectD{0, 0, 40, 30};
      }
      const OfxSettings settings{0.4, 1, false};
      setSettings(instance, settings);
      instance.setImage(ofx::TransitionSourceFromClipName, from);
      instance.setImage(ofx::TransitionSourceToClipName, to);
      instance.setImage(ofx::OutputClipName, out);
      const std::vector<uint8_t> before = images.output.bytes();
      OfxRenderArgs args{.time = 0.0, .window = half, .scaleX = 0.5, .scaleY = 0.5};
      ASSERT_EQ(instance.render(args), ofx::StatOK);
      const std::vector<uint8_t> expected = expectedOfxOutput(
          images.output, before, referenceOfxFrame(images.from, images.to, settings), half, half);
      EXPECT_EQ(firstOfxDifference(images.output, images.output.bytes(), expected, half), "")
          << "images at scale " << imageScale;
    }
  }
}

TEST_F(OfxHostTest, ProgressIsReadAtTheRenderTime) {
  // The progress runs from 0 at frame 0 to 1 at frame 10, and the host's timeline stands at
  // frame 0: a door reading the current value rather than the value at the render's time would
  // copy SourceFrom.
  const ofx::RectI bounds{0, 0, 16, 12};
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    OfxInstance instance(context);
    FrameImages images(bounds, OfxPixelFormats[3], 41);
    const OfxSettings settings{0.3, 2, false};
    setSettings(instance, settings);
    const bool transition = std::string(context) == ofx::ImageEffectContextTransition;
    instance.param(transition ? ofx::TransitionParamName : "progress")
        .setDoubleKeys({{0.0, 0.0}, {10.0, 1.0}});
    setImages(instance, images.from, images.to, images.output);
    const std::vector<uint8_t> before = images.output.bytes();
    ASSERT_EQ(instance.render(wholeFrameArgs(bounds, 3.0)), ofx::StatOK);
    const std::vector<uint8_t> expected = expectedOfxOutput(
        images.output, before, referenceOfxFrame(images.from, images.to, {0.3, 2, false}), bounds,
        bounds);
    EXPECT_EQ(firstOfxDifference(images.output, images.output.bytes(), expected, bounds), "");
    for (const char* clip : {ofx::TransitionSourceFromClipName, ofx::TransitionSourceToClipName,
                             ofx::OutputClipName}) {
      for (const double time : instance.clip(clip).timesAsked()) {
        EXPECT_EQ(time, 3.0) << clip;
      }
    }
  }
}

// Random windows of random frames, the output the whole frame or only a tile around the window,
// every image in a random layout (fenced ones fault on a write beyond a row).
TEST_F(OfxHostTest, RenderWindowsAndTilesAgainstTheWholeFrame) {
  OfxInstance transition(ofx::ImageEffectContextTransition);
  OfxInstance general(ofx::ImageEffectContextGeneral);
  runSeededRounds(300, [&](std::mt19937& random, int64_t) {
    auto between = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    const int width = between(1, 48);
    const int height = between(1, 32);
    const ofx::RectI frame{between(-50, 50), between(-50, 50), 0, 0};
    const ofx::RectI bounds{frame.x1, frame.y1, frame.x1 + width, frame.y1 + height};
    // One-pixel windows, whole-frame ones and any between.
    ofx::RectI window{};
    switch (between(0, 3)) {
      case 0:
        window = bounds;
        break;
      case 1: {
        const int x = between(bounds.x1, bounds.x2 - 1), y = between(bounds.y1, bounds.y2 - 1);
        window = {x, y, x + 1, y + 1};
        break;
      }
      default: {
        const int x1 = between(bounds.x1, bounds.x2 - 1), y1 = between(bounds.y1, bounds.y2 - 1);
        window = {x1, y1, between(x1 + 1, bounds.x2), between(y1 + 1, bounds.y2)};
      }
    }
    // The output: the whole frame, or a tile of it that holds the window, maybe exactly.
    ofx::RectI tile = bounds;
    if (between(0, 1) == 1) {
      tile = {between(bounds.x1, window.x1), between(bounds.y1, window.y1),
              between(window.x2, bounds.x2), between(window.y2, bounds.y2)};
    }
    const OfxPixelFormat format =
        OfxPixelFormats[static_cast<size_t>(between(0, std::size(OfxPixelFormats) - 1))];
    auto layout = [&] {
      return OfxRowLayouts[static_cast<size_t>(between(0, std::size(OfxRowLayouts) - 1))];
    };
    const auto seed = static_cast<uint32_t>(random());
    OfxTestImage from(bounds, format, layout(), seed);
    OfxTestImage to(bounds, format, layout(), seed + 1);
    OfxTestImage output(tile, format, layout(), seed + 2);
    from.makeReadOnly();
    to.makeReadOnly();
    const OfxSettings settings{between(-100, 1100) / 1000.0, between(0, 3), between(0, 1) == 1};
    OfxInstance& instance = between(0, 1) == 1 ? transition : general;
    EXPECT_TRUE(
        rendersTheReference(instance, from, to, output, settings, {.time = 1.0, .window = window}))
        << describe(settings) << ", frame " << nameOf(bounds) << ", window " << nameOf(window)
        << ", output " << nameOf(tile) << ", " << format.depth << " " << format.components;
  });
}

// ---- The identity action
// -------------------------------------------------------------------------

TEST_F(OfxHostTest, IdentityAtTheEndsWithTheClipShown) {
  const struct {
    double progress;
    ofx::Status status;
    const char* clip;
  } cases[] = {
      {-0.5, ofx::StatOK, ofx::TransitionSourceFromClipName},
      {0.0, ofx::StatOK, ofx::TransitionSourceFromClipName},
      {1e-6, ofx::StatReplyDefault, ""},
      {0.5, ofx::StatReplyDefault, ""},
      {std::nextafter(1.0, 0.0), ofx::StatOK, ofx::TransitionSourceToClipName},  // 1 as a float
      {0.999, ofx::StatReplyDefault, ""},
      {1.0, ofx::StatOK, ofx::TransitionSourceToClipName},
      {2.5, ofx::StatOK, ofx::TransitionSourceToClipName},
  };
  const ofx::RectI bounds{0, 0, 8, 6};
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    OfxInstance instance(context);
    FrameImages images(bounds, OfxPixelFormats[0], 51);
    setImages(instance, images.from, images.to, images.output);
    for (const auto& entry : cases) {
      SCOPED_TRACE(entry.progress);
      setSettings(instance, {entry.progress, 0, false});
      const OfxIdentity identity = instance.isIdentity(wholeFrameArgs(bounds, 7.25));
      EXPECT_EQ(identity.status, entry.status);
      if (entry.status != ofx::StatOK) continue;
      EXPECT_EQ(identity.clip, entry.clip);
      EXPECT_EQ(identity.time, 7.25);
    }
  }
}

// ---- Refusals
// ------------------------------------------------------------------------------------

// What a host hands over in place of good images or values; each is refused with the status named,
// writes nothing, and is said once through the message suite.
struct Fault {
  const char* name;
  std::function<void(OfxInstance&, FrameImages&, OfxRenderArgs&)> apply;
  std::vector<ofx::Status> statuses;
};

OfxHandedImage withDelivery(OfxHandedImage handed, OfxHandedImage::Delivery delivery) {
  handed.delivery = delivery;
  return handed;
}

const std::vector<ofx::Status> ImageStatus = {ofx::StatErrImageFormat};
const std::vector<ofx::Status> ValueStatus = {ofx::StatErrValue, ofx::StatFailed};

std::vector<Fault> faults() {
  using Delivery = OfxHandedImage::Delivery;
  std::vector<Fault> all;
  for (const char* clip :
       {ofx::TransitionSourceFromClipName, ofx::TransitionSourceToClipName, ofx::OutputClipName}) {
    auto imageOf = [clip](FrameImages& images) -> OfxTestImage& {
      if (std::string(clip) == ofx::TransitionSourceFromClipName) return images.from;
      if (std::string(clip) == ofx::TransitionSourceToClipName) return images.to;
      return images.output;
    };
    for (const Delivery delivery : {Delivery::Missing, Delivery::NullHandle}) {
      all.push_back({"no image",
                     [=](OfxInstance& instance, FrameImages& images, OfxRenderArgs&) {
                       instance.setImage(clip, withDelivery(imageOf(images).handed(), delivery));
                     },
                     ImageStatus});
    }
    all.push_back({"null data",
                   [=](OfxInstance& instance, FrameImages& images, OfxRenderArgs&) {
                     OfxHandedImage handed = imageOf(images).handed();
                     handed.data = nullptr;
                     instance.setImage(clip, handed);
                   },
                   ImageStatus});
    // A host that hands over other pixels than the clip declares: 2-byte halves where the clip
    // says floats, with data of the declared size.
    all.push_back({"depth differs from the clip's",
                   [=](OfxInstance& instance, FrameImages& images, OfxRenderArgs&) {
                     OfxHandedImage handed = imageOf(images).handed();
                     handed.depth = ofx::BitDepthHalf;
                     handed.clipDepth = ofx::BitDepthFloat;
                     instance.setImage(clip, handed);
                   },
                   ImageStatus});
    all.push_back({"components differ from the clip's",
                   [=](OfxInstance& instance, FrameImages& images, OfxRenderArgs&) {
                     OfxHandedImage handed = imageOf(images).handed();
                     handed.components = ofx::ImageComponentRgb;
                     handed.clipComponents = ofx::ImageComponentRgba;
                     instance.setImage(clip, handed);
                   },
                   ImageStatus});
    all.push_back({"unknown depth",
                   [=](OfxInstance& instance, FrameImages& images, OfxRenderArgs&) {
                     OfxHandedImage handed = imageOf(images).handed();
                     handed.depth = handed.components == ofx::ImageComponentRgba
                                        ? "OfxBitDepthDouble"
                                        : ofx::BitDepthNone;
                     instance.setImage(clip, handed);
                   },
                   ImageStatus});
    all.push_back({"unknown components",
                   [=](OfxInstance& instance, FrameImages& images, OfxRenderArgs&) {
                     OfxHandedImage handed = imageOf(images).handed();
                     handed.components = "OfxImageComponentYUVA";
                     instance.setImage(clip, handed);
                   },
                   ImageStatus});
  }
  // The two sources agree with their clips but not with each other.
  all.push_back({"sources of two depths",
                 [](OfxInstance& instance, FrameImages& images, OfxRenderArgs&) {
                   OfxHandedImage handed = images.to.handed();
                   handed.depth = ofx::BitDepthShort;  // 4 x 2 bytes of the 16 each pixel has
                   handed.components = ofx::ImageComponentRgba;
                   instance.setImage(ofx::TransitionSourceToClipName, handed);
                 },
                 ImageStatus});
  all.push_back({"sources of two sizes",
                 [](OfxInstance& instance, FrameImages& images, OfxRenderArgs&) {
                   OfxHandedImage handed = images.to.handed();
                   handed.bounds.x2 -= 1;
                   instance.setImage(ofx::TransitionSourceToClipName, handed);
                 },
                 ImageStatus});
  all.push_back({"window beyond the output",
                 [](OfxInstance&, FrameImages&, OfxRenderArgs& args) { args.window.x2 += 1; },
                 ImageStatus});
  all.push_back({"window beyond the sources",
                 [](OfxInstance& instance, FrameImages& images, OfxRenderArgs&) {
                   OfxHandedImage from = images.from.handed(), to = images.to.handed();
                   from.bounds.y2 -= 2;
                   to.bounds.y2 -= 2;
                   instance.setImage(ofx::TransitionSourceFromClipName, from);
                   instance.setImage(ofx::TransitionSourceToClipName, to);
                 },
                 ImageStatus});
  for (const int corner : {4, -1, 1000}) {
    all.push_back({"unknown corner",
                   [corner](OfxInstance& instance, FrameImages&, OfxRenderArgs&) {
                     instance.param("corner").setInt(corner);
                   },
                   ValueStatus});
  }
  return all;
}

TEST_F(OfxHostTest, RefusalsWriteNothingAndSaySoOnce) {
  const ofx::RectI bounds{2, 3, 2 + 14, 3 + 10};
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    for (const Fault& fault : faults()) {
      SCOPED_TRACE(fault.name);
      // A fresh instance each: the door says each reason once per instance.
      OfxInstance instance(context);
      FrameImages images(bounds, OfxPixelFormats[3], 61);
      setSettings(instance, {0.5, 0, false});
      setImages(instance, images.from, images.to, images.output);
      OfxRenderArgs args = wholeFrameArgs(bounds);
      fault.apply(instance, images, args);
      const std::vector<uint8_t> before = images.output.bytes();
      host().clearMessages();
      for (int attempt = 0; attempt < 2; ++attempt) {
        const ofx::Status status = instance.render(args);
        EXPECT_NE(std::find(fault.statuses.begin(), fault.statuses.end(), status),
                  fault.statuses.end())
            << "render answered " << status;
        EXPECT_EQ(images.output.bytes(), before) << "the output was written";
        EXPECT_EQ(instance.imagesHeld(), 0);
      }
      const std::vector<OfxMessage> messages = host().messages();
      ASSERT_EQ(messages.size(), 1u) << "messages for two refusals of one instance";
      EXPECT_EQ(messages[0].type, ofx::MessageError);
      EXPECT_FALSE(messages[0].text.empty());
    }
  }
}

// A host that creates an instance twice on one handle keeps the instance it has: nothing leaks
// (the sanitizer stage's LeakSanitizer sees the rest), and what it has said stays said. A handle
// that holds another instance's data, as a host that copies an instance's properties hands over,
// gets one of its own.
TEST_F(OfxHostTest, CreatingAnInstanceTwiceKeepsTheFirst) {
  const ofx::RectI bounds{0, 0, 12, 8};
  for (const char* context : Contexts) {
    SCOPED_TRACE(context);
    OfxInstance instance(context);
    auto instanceData = [](OfxInstance& of) {
      return of.effect().properties().pointers(ofx::PropInstanceData);
    };
    const std::vector<void*> first = instanceData(instance);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_NE(first[0], nullptr);
    FrameImages images(bounds, OfxPixelFormats[0], 91);
    setImages(instance, images.from, images.to, images.output);
    setSettings(instance, {0.5, 0, false});
    instance.param("corner").setInt(4);
    EXPECT_EQ(instance.render(wholeFrameArgs(bounds)), ofx::StatErrValue);
    EXPECT_EQ(host().messages().size(), 1u);

    EXPECT_EQ(host().action(ofx::ActionCreateInstance, instance.handle(), nullptr, nullptr),
              ofx::StatOK);
    EXPECT_EQ(instanceData(instance), first);
    EXPECT_EQ(instance.render(wholeFrameArgs(bounds)), ofx::StatErrValue);
    EXPECT_EQ(host().messages().size(), 1u) << "the refusal was said again";
    EXPECT_TRUE(rendersTheReference(instance, images.from, images.to, images.output, {0.3, 2, true},
                                    wholeFrameArgs(bounds)));

    OfxInstance copied(context);
    ASSERT_EQ(host().action(ofx::ActionDestroyInstance, copied.handle(), nullptr, nullptr),
              ofx::StatOK);
    copied.effect().properties().setPointer(ofx::PropInstanceData, first[0]);
    EXPECT_EQ(host().action(ofx::ActionCreateInstance, copied.handle(), nullptr, nullptr),
              ofx::StatOK);
    const std::vector<void*> own = instanceData(copied);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NE(own[0], nullptr);
    EXPECT_NE(own[0], first[0]);
    host().clearMessages();
  }
}

TEST_F(OfxHostTest, NoMemoryOrImagesLeftAfterInstancesGo) {
  const int64_t blocks = host().memoryBlocksHeld();
  const ofx::RectI bounds{0, 0, 9, 9};
  for (const char* context : Contexts) {
    auto instance = std::make_unique<OfxInstance>(context);
    FrameImages images(bounds, OfxPixelFormats[1], 71);
    EXPECT_TRUE(rendersTheReference(*instance, images.from, images.to, images.output,
                                    {0.5, 1, true}, wholeFrameArgs(bounds)));
    instance.reset();
  }
  EXPECT_EQ(host().memoryBlocksHeld(), blocks);
}

}  // namespace
}  // namespace ds::test
