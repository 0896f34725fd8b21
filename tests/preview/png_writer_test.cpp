#include "tools/preview/png_writer.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <memory>

#include "tests/preview/preview_test_support.h"
#include "tests/preview/video_decoding.h"
#include "tools/preview/builtin_pictures.h"

namespace ds::preview {
namespace {

// Both the tool's own reader and FFmpeg's decoder (which checks every CRC and the zlib
// checksum) get back exactly the pixels written.
TEST(PngWriter, EveryDecoderReadsBackTheSamePixels) {
  struct Case {
    const char* name;
    Image image;
  };
  const Case cases[] = {
      {"one pixel", test::noiseImage(1, 1, 5)},
      {"one row", test::noiseImage(301, 1, 6)},
      {"one column", test::noiseImage(1, 77, 7)},
      {"odd noise", test::noiseImage(123, 45, 8)},
      {"flat", Image(64, 64, Rgb{9, 200, 31})},
      {"built-in picture", drawBuiltinPicture(BuiltinPicture::A, 320, 180)},
  };
  test::ScratchFolder scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> png = encodePng(c.image);
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels,
                              3),
        stbi_image_free);
    ASSERT_TRUE(decoded) << stbi_failure_reason();
    EXPECT_EQ(channels, 3);
    ASSERT_EQ(width, c.image.width);
    ASSERT_EQ(height, c.image.height);
    EXPECT_TRUE(std::equal(c.image.pixels.begin(), c.image.pixels.end(), decoded.get()));

    test::writeBytes(scratch / "frame.png", std::string(png.begin(), png.end()));
    EXPECT_EQ(test::decodePngFile(scratch / "frame.png").pixels, c.image.pixels);
  }
}

// Compressed: a flat picture is a fraction of its pixels' size; noise is not much larger than
// its pixels.
TEST(PngWriter, CompressesWhatCompresses) {
  const Image flat(640, 480, Rgb{1, 2, 3});
  EXPECT_LT(encodePng(flat).size(), flat.pixels.size() / 100);
  const Image noise = test::noiseImage(640, 480, 3);
  EXPECT_LT(encodePng(noise).size(), noise.pixels.size() + noise.pixels.size() / 50);
}

}  // namespace
}  // namespace ds::preview
