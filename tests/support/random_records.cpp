#include "tests/support/random_records.h"

#include <cmath>
#include <iterator>
#include <limits>

#include "interface/effect_bits.h"
#include "tests/support/reference.h"

namespace ds::test {

float randomProgress(std::mt19937& random) {
  static const uint32_t Specials[] = {0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u,
                                      0x40000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u,
                                      0xFFC00001u, 0x3F800001u, 0x80000001u, 0x7F7FFFFFu,
                                      0x00000001u, 0x3F7FFFFFu, 0x3F000000u, 0x3E947AE1u /* 0.29 */,
                                      0x3F333333u /* 0.7 */};
  switch (random() % 8) {
    case 0:
      return floatFromBits(static_cast<uint32_t>(random()));
    case 1:
      return floatFromBits(static_cast<uint32_t>(random() % 4097));  // 0 and just above
    case 2:
      return floatFromBits(0x3F800000u - random() % 4096);  // 1 and just below
    case 3:
      return floatFromBits(Specials[random() % std::size(Specials)]);
    case 4: {
      const uint32_t denominator = 1 + random() % 64;
      return static_cast<float>(random() % (denominator + 1)) / static_cast<float>(denominator);
    }
    default:
      return randomInnerProgress(random);
  }
}

float randomInnerProgress(std::mt19937& random) {
  switch (random() % 5) {
    case 0:
      return floatFromBits(static_cast<uint32_t>(1 + random() % 4096));
    case 1:
      return floatFromBits(0x3F7FFFFFu - random() % 4096);
    case 2: {
      const uint32_t denominator = 2 + random() % 63;
      return static_cast<float>(1 + random() % (denominator - 1)) / static_cast<float>(denominator);
    }
    case 3:
      // Where a product with the region's size lands just past a whole number.
      return std::nextafter(static_cast<float>(random() % 10) / 10.0f, 1.0f);
    default:
      return static_cast<float>(1 + random() % 99999) / 100000.0f;
  }
}

RegionSpec randomRegion(std::mt19937& random, int32_t frameWidth, int32_t frameRows,
                        bool validOnly) {
  auto upTo = [&](int64_t most) { return static_cast<int32_t>(random() % (most + 1)); };
  RegionSpec region;
  if (random() % 8 == 0) {
    region.x = upTo(frameWidth);
    region.y = upTo(frameRows);
    region.width = (random() & 1) ? 0 : upTo(frameWidth - region.x);
    region.height = region.width == 0 ? upTo(frameRows - region.y) : 0;
  } else {
    region.x = upTo(frameWidth - 1);
    region.y = upTo(frameRows - 1);
    region.width = 1 + upTo(frameWidth - region.x - 1);
    region.height = 1 + upTo(frameRows - region.y - 1);
  }
  if (validOnly) return region;
  constexpr int32_t Most = std::numeric_limits<int32_t>::max();
  constexpr int32_t Least = std::numeric_limits<int32_t>::min();
  switch (random() % 32) {
    case 0:
      region.x = (random() & 1) ? Least : -1 - upTo(3);
      break;
    case 1:
      region.y = (random() & 1) ? Least : -1 - upTo(3);
      break;
    case 2:
      region.width = (random() & 1) ? Least : -1 - upTo(3);
      break;
    case 3:
      region.height = (random() & 1) ? Least : -1 - upTo(3);
      break;
    case 4:  // past the right edge
      region.width = frameWidth - region.x + 1 + upTo(3);
      break;
    case 5:  // the sum wraps in 32 bits
      region.x = Most - upTo(15);
      region.width = 16 + upTo(Most - 16);
      break;
    case 6:
      region.x = 1 + upTo(frameWidth);
      region.width = Most;
      break;
    default:
      break;
  }
  return region;
}

FrameSize randomFrameSize(std::mt19937& random, FrameLimits limits) {
  if (limits.wide && random() % 64 == 0) {
    // Pitches of 65,536 bytes and more, which a 16-bit row address would fold.
    static const int32_t WideWidths[] = {21845, 21846, 30000};
    return {WideWidths[random() % 3], static_cast<int32_t>(2 + random() % 2)};
  }
  return {static_cast<int32_t>(1 + random() % static_cast<uint32_t>(limits.maxWidth)),
          static_cast<int32_t>(1 + random() % static_cast<uint32_t>(limits.maxRows))};
}

std::unique_ptr<TestFrames> randomFrames(std::mt19937& random, FrameLimits limits) {
  const auto placement =
      (random() & 1) ? GuardedBuffer::Placement::FlushStart : GuardedBuffer::Placement::FlushEnd;
  const FrameSize size = randomFrameSize(random, limits);
  return std::make_unique<TestFrames>(size.width, size.height, static_cast<uint32_t>(random()),
                                      placement);
}

CallCase randomRecord(std::mt19937& random, int32_t frameWidth, int32_t frameRows,
                      bool maskedOnly) {
  CallCase c;
  c.frameWidth = frameWidth;
  c.frameRows = frameRows;
  c.outcome = Outcome::AsTheReferenceSays;
  // Wide frames draw directly: the reference's border search is too slow for them.
  const bool wide = frameWidth > 1000;
  int32_t statedWidth = frameWidth;
  if (!maskedOnly) {
    switch (random() % 32) {
      case 0:  // narrower than the buffers
        statedWidth = 1 + static_cast<int32_t>(random() % static_cast<uint32_t>(frameWidth));
        break;
      case 1:
        statedWidth = -static_cast<int32_t>(random() % 3);
        break;
      case 2:
        statedWidth = std::numeric_limits<int32_t>::min();
        break;
      case 3:
        switch (random() % 6) {
          case 0:
            c.recordFault = RecordFault::NullRecord;
            break;
          case 1:
            c.nullFrame = NullFrame::Output;
            break;
          case 2:
            c.recordFault = RecordFault::NullFrameHeader;
            break;
          case 3:
            c.nullFrame = NullFrame::SourceA;
            break;
          case 4:
            c.nullFrame = NullFrame::SourceB;
            break;
          default:
            c.renderFlag = 0;
            break;
        }
        break;
      default:
        break;
    }
  }
  if (statedWidth != frameWidth) c.claimedWidth = statedWidth;
  const int32_t regionFrameWidth = statedWidth > 0 ? statedWidth : frameWidth;
  c.region = randomRegion(random, regionFrameWidth, frameRows, maskedOnly);
  c.progress = maskedOnly ? randomInnerProgress(random) : randomProgress(random);
  switch (random() % 4) {
    case 0:
      c.direction = 0x10u << (random() % 4);  // one corner
      break;
    case 1:
      c.direction = static_cast<uint32_t>(random()) & ~CornerBits;  // none
      break;
    default:
      c.direction = static_cast<uint32_t>(random());
      break;
  }
  c.options = static_cast<uint32_t>(random());
  switch (random() % 8) {
    case 0:
    case 1:
    case 2:
      c.maskValue = 0;
      break;
    case 3:
      c.maskValue = static_cast<uint32_t>(random());  // a border wider than any region
      break;
    default:
      c.maskValue = 1 + random() % 6;
      break;
  }
  if (maskedOnly) {
    if (c.maskValue == 0) c.options |= 0x10u << (random() % 3);
  } else if (wide || random() % 2 == 0) {
    c.options &= ~OptHostMask;
    c.maskValue = 0;
  }
  c.compositeValue = static_cast<uint32_t>(random());
  c.hostContext = static_cast<uint32_t>(random());
  return c;
}

}  // namespace ds::test
