// The door splits each render in bands of rows over the host's multithread suite, and a host may
// still render the tiles of one frame on several threads of one instance (the door says render
// thread safety fully safe) and run instances of several clips at once. Every frame must be one
// the reference draws, whatever threads the host offers, and however its suite fails. And a host
// that unloads the plug-in while another thread renders must not crash it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/ofx/ofx_test_host.h"
#include "tests/ofx/ofx_test_images.h"
#include "tests/support/thread_failures.h"

namespace ds::test {
namespace {

OfxHost& host() {
  static OfxHost& loaded = []() -> OfxHost& {
    useTheBuiltBundle();
    return OfxHost::get();
  }();
  return loaded;
}

void setSettings(OfxInstance& instance, const char* context, const OfxSettings& settings) {
  const bool transition = std::string(context) == ofx::ImageEffectContextTransition;
  instance.param(transition ? ofx::TransitionParamName : "progress").setDouble(settings.progress);
  instance.param("corner").setInt(settings.corner);
  instance.param("reverse").setInt(settings.reverse ? 1 : 0);
}

// Renders the frame's windows on threads of their own, all at once, each thread its own rows
// or, when `interleaved`, every n-th tile of a grid.
TEST(OfxConcurrency, ThreadsRenderWindowsOfOneFrameOnOneInstance) {
  ASSERT_NO_THROW(host());
  constexpr int Threads = 8;
  const ofx::RectI bounds{-31, 17, -31 + 203, 17 + 77};
  for (const char* context : {ofx::ImageEffectContextTransition, ofx::ImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    OfxInstance instance(context);
    for (const OfxPixelFormat format :
         {OfxPixelFormats[3], OfxPixelFormats[0], OfxPixelFormats[9]}) {
      OfxTestImage from(bounds, format, OfxRowLayout::Padded, 1);
      OfxTestImage to(bounds, format, OfxRowLayout::Falling, 2);
      from.makeReadOnly();
      to.makeReadOnly();
      for (int round = 0; round < 8; ++round) {
        const OfxSettings settings{0.1 + 0.11 * round, round % 4, round % 3 == 0};
        setSettings(instance, context, settings);
        OfxTestImage output(bounds, format, OfxRowLayout::FencedEnd, 3 + round);
        instance.setImage(ofx::TransitionSourceFromClipName, from.handed());
        instance.setImage(ofx::TransitionSourceToClipName, to.handed());
        instance.setImage(ofx::OutputClipName, output.handed());
        const std::vector<uint8_t> before = output.bytes();
        const bool interleaved = round % 2 == 1;
        std::vector<ofx::RectI> windows;
        if (interleaved) {
          for (int y = bounds.y1; y < bounds.y2; y += 13) {
            for (int x = bounds.x1; x < bounds.x2; x += 29) {
              windows.push_back({x, y, std::min(x + 29, bounds.x2), std::min(y + 13, bounds.y2)});
            }
          }
        } else {
          const int rows = bounds.y2 - bounds.y1;
          for (int t = 0; t < Threads; ++t) {
            windows.push_back({bounds.x1, bounds.y1 + rows * t / Threads, bounds.x2,
                               bounds.y1 + rows * (t + 1) / Threads});
          }
        }
        ThreadFailures failures;
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
          threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (size_t w = static_cast<size_t>(t); w < windows.size(); w += Threads) {
              const ofx::Status status = instance.render({.time = 4.0, .window = windows[w]});
              if (status != ofx::StatOK) failures.add("render answered " + std::to_string(status));
            }
          });
        }
        go = true;
        for (std::thread& thread : threads) thread.join();
        EXPECT_TRUE(failures.none());
        EXPECT_EQ(instance.imagesHeld(), 0);
        const std::vector<uint8_t> expected = expectedOfxOutput(
            output, before, referenceOfxFrame(from, to, settings), bounds, bounds);
        EXPECT_EQ(firstOfxDifference(output, output.bytes(), expected, bounds), "")
            << format.depth << " " << format.components << ", round " << round;
      }
    }
  }
}

// A frame of its own through one instance, the output's window compared with the reference's.
struct BandCase {
  const char* name;
  ofx::RectI bounds;
  ofx::RectI window;
  // The most bands the frame's rows and pixels allow: the door asks for min(threads, this).
  unsigned int mostBands;
};
constexpr BandCase BandCases[] = {
    {"whole frame", {-13, 7, -13 + 368, 7 + 360}, {-13, 7, -13 + 368, 7 + 360}, 16},
    {"window", {-13, 7, -13 + 368, 7 + 360}, {-2, 12, 340, 12 + 150}, 6},
    {"fewer rows than threads", {0, -3, 4000, -3 + 20}, {0, -3, 4000, -3 + 20}, 2},
    {"a few rows", {0, 0, 4000, 7}, {0, 0, 4000, 7}, 1},
};
constexpr OfxPixelFormat BandFormats[] = {{ofx::BitDepthByte, ofx::ImageComponentRgba},
                                          {ofx::BitDepthFloat, ofx::ImageComponentRgba}};
constexpr OfxSettings BandSettings[] = {{0.5, 0, false}, {0.83, 3, true}};

// Two sources of a case's frame and the reference's whole frame of them, drawn once for every
// render of them.
struct BandFrame {
  BandFrame(const ofx::RectI& frameBounds, OfxPixelFormat format, const OfxSettings& drawn)
      : bounds(frameBounds),
        settings(drawn),
        from(frameBounds, format, OfxRowLayout::Padded, 11),
        to(frameBounds, format, OfxRowLayout::Falling, 12),
        reference(referenceOfxFrame(from, to, drawn)) {
    from.makeReadOnly();
    to.makeReadOnly();
  }

  // Renders `window` into an output of its own and answers how it differs from the reference
  // there and from what the output held elsewhere ("" where it does not).
  std::string renderThrough(OfxInstance& instance, const ofx::RectI& window) const {
    OfxTestImage output(bounds, from.format(), OfxRowLayout::FencedEnd, 13);
    setSettings(instance, ofx::ImageEffectContextTransition, settings);
    instance.setImage(ofx::TransitionSourceFromClipName, from.handed());
    instance.setImage(ofx::TransitionSourceToClipName, to.handed());
    instance.setImage(ofx::OutputClipName, output.handed());
    const std::vector<uint8_t> before = output.bytes();
    const ofx::Status status = instance.render({.time = 3.0, .window = window});
    if (status != ofx::StatOK) return "render answered " + std::to_string(status);
    return firstOfxDifference(output, output.bytes(),
                              expectedOfxOutput(output, before, reference, bounds, window), window);
  }

  ofx::RectI bounds;
  OfxSettings settings;
  OfxTestImage from;
  OfxTestImage to;
  std::vector<uint8_t> reference;
};

// The threads any host offers after these tests: as many as the machine has.
struct OfferMachineThreadsAgain {
  ~OfferMachineThreadsAgain() {
    offerThreads({.cpus = std::max(1u, std::thread::hardware_concurrency())});
  }
};

// Every band layout draws the frame the reference draws, byte for byte, and the door asks the
// host for as many threads as it offers, up to what the frame's rows and pixels allow.
TEST(OfxConcurrency, EveryBandLayoutDrawsTheWholeFramesPixels) {
  ASSERT_NO_THROW(host());
  const OfferMachineThreadsAgain offerAgain;
  OfxInstance instance(ofx::ImageEffectContextTransition);
  for (const BandCase& band : BandCases) {
    for (const OfxPixelFormat format : BandFormats) {
      for (const OfxSettings& settings : BandSettings) {
        const BandFrame frame(band.bounds, format, settings);
        for (const unsigned int threads : {1u, 2u, 3u, 7u, 8u, 16u}) {
          SCOPED_TRACE(std::string(band.name) + ", " + std::to_string(threads) + " threads, " +
                       format.depth + ", progress " + std::to_string(settings.progress));
          offerThreads({.cpus = threads});
          forgetThreadCountsAsked();
          EXPECT_EQ(frame.renderThrough(instance, band.window), "");
          const unsigned int bands = std::min(threads, band.mostBands);
          EXPECT_EQ(largestThreadCountAsked(), bands == 1 ? 0u : bands);
        }
      }
    }
  }
}

// A suite that answers no CPU count, one CPU, or launches none or too few of the threads asked:
// the render is still the whole frame, drawn on the caller's thread for what the host did not run.
TEST(OfxConcurrency, FailingOrSingleThreadedSuitesStillDrawEveryBand) {
  ASSERT_NO_THROW(host());
  const OfferMachineThreadsAgain offerAgain;
  const struct {
    const char* name;
    OfxThreadOffer offer;
    bool asksForThreads;
  } offers[] = {
      {"one CPU", {.cpus = 1}, false},
      {"no CPU count", {.cpus = 8, .cpuCountStatus = ofx::StatFailed}, false},
      {"zero CPUs", {.cpus = 0}, false},
      {"no thread launched", {.cpus = 8, .launch = OfxLaunch::None}, true},
      {"the last thread not launched", {.cpus = 8, .launch = OfxLaunch::AllButLast}, true},
  };
  OfxInstance instance(ofx::ImageEffectContextTransition);
  const BandCase& band = BandCases[0];
  for (const OfxPixelFormat format : BandFormats) {
    const BandFrame frame(band.bounds, format, BandSettings[1]);
    for (const auto& entry : offers) {
      SCOPED_TRACE(std::string(entry.name) + ", " + format.depth);
      offerThreads(entry.offer);
      forgetThreadCountsAsked();
      EXPECT_EQ(frame.renderThrough(instance, band.window), "");
      EXPECT_EQ(largestThreadCountAsked() != 0, entry.asksForThreads);
    }
  }
}

struct SpawnedRender {
  OfxInstance* instance;
  const BandFrame* frame;
  std::string difference;
};

// A render the host runs on one of its spawned threads stays there: the host's threads are busy
// with the host's own job already.
TEST(OfxConcurrency, RenderOnASpawnedThreadStaysOnIt) {
  ASSERT_NO_THROW(host());
  const OfferMachineThreadsAgain offerAgain;
  offerThreads({.cpus = 8});
  OfxInstance instance(ofx::ImageEffectContextTransition);
  const BandFrame frame(BandCases[0].bounds, BandFormats[0], BandSettings[0]);
  SpawnedRender job{&instance, &frame, "not run"};
  forgetThreadCountsAsked();
  const ofx::Status status = hostMultiThreadSuite().multiThread(
      [](unsigned int index, unsigned int, void* argument) {
        if (index != 0) return;
        auto& spawned = *static_cast<SpawnedRender*>(argument);
        spawned.difference = spawned.frame->renderThrough(*spawned.instance, spawned.frame->bounds);
      },
      2, &job);
  EXPECT_EQ(status, ofx::StatOK);
  EXPECT_EQ(job.difference, "");
  EXPECT_EQ(largestThreadCountAsked(), 2u);
}

// An output over its source, as a host rendering in place hands it over: drawn on one thread,
// since bands drawn at once would read source rows other bands have overwritten.
TEST(OfxConcurrency, RenderInPlaceDrawsWhatSeparateOutputsShow) {
  ASSERT_NO_THROW(host());
  const OfferMachineThreadsAgain offerAgain;
  offerThreads({.cpus = 8});
  OfxInstance instance(ofx::ImageEffectContextTransition);
  const BandCase& band = BandCases[0];
  // The source under the output is the shrinking picture, read from all over its frame.
  const struct {
    bool overFrom;
    OfxSettings settings;
  } placements[] = {{true, {0.5, 0, true}}, {false, {0.4, 2, false}}};
  for (const auto& placement : placements) {
    for (const OfxPixelFormat format : BandFormats) {
      SCOPED_TRACE(std::string(placement.overFrom ? "over SourceFrom, " : "over SourceTo, ") +
                   format.depth);
      OfxTestImage from(band.bounds, format, OfxRowLayout::Padded, 21);
      OfxTestImage to(band.bounds, format, OfxRowLayout::Falling, 22);
      const OfxTestImage& under = placement.overFrom ? from : to;
      const std::vector<uint8_t> expected =
          expectedOfxOutput(under, under.bytes(), referenceOfxFrame(from, to, placement.settings),
                            band.bounds, band.window);
      setSettings(instance, ofx::ImageEffectContextTransition, placement.settings);
      instance.setImage(ofx::TransitionSourceFromClipName, from.handed());
      instance.setImage(ofx::TransitionSourceToClipName, to.handed());
      instance.setImage(ofx::OutputClipName, under.handed());
      ASSERT_EQ(instance.render({.time = 3.0, .window = band.window}), ofx::StatOK);
      EXPECT_EQ(firstOfxDifference(under, under.bytes(), expected, band.window), "");
    }
  }
}

// Instances of their own on threads of their own, settings and sizes changing every round.
TEST(OfxConcurrency, InstancesRenderAtOnce) {
  ASSERT_NO_THROW(host());
  constexpr int Threads = 6;
  constexpr int Rounds = 40;
  ThreadFailures failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([t, &failures] {
      const char* context =
          t % 2 == 0 ? ofx::ImageEffectContextTransition : ofx::ImageEffectContextGeneral;
      OfxInstance instance(context);
      std::mt19937 random(200 + t);
      for (int round = 0; round < Rounds; ++round) {
        const ofx::RectI bounds{static_cast<int>(random() % 40) - 20,
                                static_cast<int>(random() % 40) - 20, 0, 0};
        const ofx::RectI frame{bounds.x1, bounds.y1,
                               bounds.x1 + 8 + static_cast<int>(random() % 60),
                               bounds.y1 + 4 + static_cast<int>(random() % 40)};
        const OfxPixelFormat format = OfxPixelFormats[random() % std::size(OfxPixelFormats)];
        OfxTestImage from(frame, format, OfxRowLayout::Packed, random());
        OfxTestImage to(frame, format, OfxRowLayout::Padded, random());
        OfxTestImage output(frame, format, OfxRowLayout::Falling, random());
        const OfxSettings settings{static_cast<double>(random() % 1201) / 1000.0 - 0.1,
                                   static_cast<int>(random() % 4), random() % 2 == 1};
        setSettings(instance, context, settings);
        instance.setImage(ofx::TransitionSourceFromClipName, from.handed());
        instance.setImage(ofx::TransitionSourceToClipName, to.handed());
        instance.setImage(ofx::OutputClipName, output.handed());
        const std::vector<uint8_t> before = output.bytes();
        const ofx::Status status = instance.render({.time = 1.0 * round, .window = frame});
        if (status != ofx::StatOK) {
          failures.add("render answered " + std::to_string(status));
          continue;
        }
        const std::string difference = firstOfxDifference(
            output, output.bytes(),
            expectedOfxOutput(output, before, referenceOfxFrame(from, to, settings), frame, frame),
            frame);
        if (!difference.empty()) {
          failures.add("thread " + std::to_string(t) + ", round " + std::to_string(round) + ": " +
                       difference);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(failures.none());
}

// The protocol forbids unloading while an action runs, but a host's crash report would name the
// plug-in: the render under way, held in the host's fetch of SourceFrom until unload has
// returned, finishes as drawn, and every action that reads the suites is refused from the unload
// until the host loads the plug-in again.
TEST(OfxConcurrency, UnloadWhileAnotherThreadRenders) {
  ASSERT_NO_THROW(host());
  // Loaded again however the test ends, for the tests after it.
  struct LoadAgain {
    ~LoadAgain() { OfxHost::get().action(ofx::ActionLoad, nullptr, nullptr, nullptr); }
  } loadAgain;
  const ofx::RectI bounds{-3, 5, -3 + 37, 5 + 21};
  const OfxRenderArgs args{.time = 2.0, .window = bounds};
  for (const char* context : {ofx::ImageEffectContextTransition, ofx::ImageEffectContextGeneral}) {
    SCOPED_TRACE(context);
    OfxInstance instance(context);
    const OfxSettings settings{0.4, 3, true};
    setSettings(instance, context, settings);
    OfxTestImage from(bounds, OfxPixelFormats[0], OfxRowLayout::Padded, 81);
    OfxTestImage to(bounds, OfxPixelFormats[0], OfxRowLayout::Falling, 82);
    OfxTestImage output(bounds, OfxPixelFormats[0], OfxRowLayout::FencedEnd, 83);
    from.makeReadOnly();
    to.makeReadOnly();
    std::promise<void> fetching, unloaded;
    std::shared_future<void> unloadReturned = unloaded.get_future().share();
    std::atomic<int> fetches{0};
    OfxHandedImage held = from.handed();
    held.whileFetching = [&] {
      if (fetches++ != 0) return;
      fetching.set_value();
      // Bounded, so that a door that waited in unload for the render fails rather than hangs.
      unloadReturned.wait_for(std::chrono::seconds(20));
    };
    instance.setImage(ofx::TransitionSourceFromClipName, held);
    instance.setImage(ofx::TransitionSourceToClipName, to.handed());
    instance.setImage(ofx::OutputClipName, output.handed());
    const std::vector<uint8_t> before = output.bytes();

    std::future<ofx::Status> rendered =
        std::async(std::launch::async, [&] { return instance.render(args); });
    ASSERT_EQ(fetching.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the render never fetched SourceFrom";
    EXPECT_EQ(host().action(ofx::ActionUnload, nullptr, nullptr, nullptr), ofx::StatOK);
    unloaded.set_value();
    EXPECT_EQ(rendered.get(), ofx::StatOK);
    EXPECT_EQ(instance.imagesHeld(), 0);
    EXPECT_EQ(
        firstOfxDifference(output, output.bytes(),
                           expectedOfxOutput(output, before, referenceOfxFrame(from, to, settings),
                                             bounds, bounds),
                           bounds),
        "");

    // Refused while unloaded, the output untouched.
    instance.setImage(ofx::TransitionSourceFromClipName, from.handed());
    const std::vector<uint8_t> drawn = output.bytes();
    OfxEffect described;
    OfxPropertySet inArgs, outArgs;
    inArgs.setDouble(ofx::PropTime, 2.0);
    inArgs.setString(ofx::ImageEffectPropContext, context);
    inArgs.setInts(ofx::ImageEffectPropRenderWindow, {bounds.x1, bounds.y1, bounds.x2, bounds.y2});
    inArgs.setDoubles(ofx::ImageEffectPropRenderScale, {1.0, 1.0});
    const struct {
      const char* action;
      const void* handle;
    } actions[] = {
        {ofx::ActionDescribe, described.handle()},
        {ofx::ImageEffectActionDescribeInContext, described.handle()},
        {ofx::ActionCreateInstance, instance.handle()},
        {ofx::ImageEffectActionGetClipPreferences, instance.handle()},
        {ofx::ImageEffectActionGetRegionOfDefinition, instance.handle()},
        {ofx::ImageEffectActionGetRegionsOfInterest, instance.handle()},
        {ofx::ImageEffectActionIsIdentity, instance.handle()},
        {ofx::ImageEffectActionRender, instance.handle()},
        {ofx::ActionDestroyInstance, instance.handle()},
    };
    for (const auto& entry : actions) {
      EXPECT_EQ(host().action(entry.action, entry.handle, &inArgs, &outArgs), ofx::StatFailed)
          << entry.action;
    }
    EXPECT_TRUE(described.properties().names().empty());
    EXPECT_TRUE(described.clips().empty());
    EXPECT_TRUE(outArgs.names().empty());
    EXPECT_EQ(output.bytes(), drawn);

    // Loaded again, the same instance draws again.
    ASSERT_EQ(host().action(ofx::ActionLoad, nullptr, nullptr, nullptr), ofx::StatOK);
    setSettings(instance, context, {0.7, 1, false});
    const std::vector<uint8_t> again = output.bytes();
    ASSERT_EQ(instance.render(args), ofx::StatOK);
    EXPECT_EQ(firstOfxDifference(
                  output, output.bytes(),
                  expectedOfxOutput(output, again, referenceOfxFrame(from, to, {0.7, 1, false}),
                                    bounds, bounds),
                  bounds),
              "");
  }
}

}  // namespace
}  // namespace ds::test
