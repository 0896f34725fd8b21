// Pictures read from files as people expect them: transparency, EXIF orientation, animations,
// and the files refused before they are read or decoded.
#include "tools/preview/picture_files.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/preview/preview_test_support.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {
namespace fs = std::filesystem;

// The bytes come as std::string so that literals with embedded NULs can be passed with an explicit
// length; without one, the string would stop at its first NUL.
void appendBytes(std::vector<uint8_t>& to, const std::string& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Runs one of the stb writers below and collects its output in memory. stb hands over the encoded
// bytes through a callback, perhaps in several pieces, so each call appends. The lambda captures
// nothing, as it must to convert to a plain function pointer; the vector therefore travels as the
// context pointer.
std::vector<uint8_t> encodeWith(int (*write)(stbi_write_func*, void*, int, int, int, const void*),
                                int width, int height, int channels,
                                const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> file;
  write(
      [](void* context, void* data, int size) {
        auto* bytes = static_cast<uint8_t*>(data);
        static_cast<std::vector<uint8_t>*>(context)->insert(
            static_cast<std::vector<uint8_t>*>(context)->end(), bytes, bytes + size);
      },
      &file, width, height, channels, pixels.data());
  return file;
}

// Gives stb's PNG writer the signature encodeWith expects. The last argument, a row stride of 0,
// means that rows are packed without gaps, as the tests' pixel vectors are.
int writePng(stbi_write_func* f, void* c, int w, int h, int n, const void* p) {
  return stbi_write_png_to_func(f, c, w, h, n, p, 0);
}
// Same shape as writePng, but the last argument is the quality, out of 100. JPEG stays lossy even
// at 95, so pixels that went through here can only be compared within a margin.
int writeJpeg(stbi_write_func* f, void* c, int w, int h, int n, const void* p) {
  return stbi_write_jpg_to_func(f, c, w, h, n, p, 95);
}

// A JPEG with an EXIF block (APP1, big-endian TIFF) holding only the Orientation tag.
std::vector<uint8_t> withOrientation(const std::vector<uint8_t>& jpeg, int orientation) {
  // The offset 8 at the end counts from the "MM", not from "Exif", so the directory starts right
  // after these 14 bytes.
  std::string exif("Exif\0\0MM\0*\0\0\0\x08", 14);
  exif += std::string("\0\x01", 2);                    // one entry
  exif += std::string("\x01\x12\0\x03\0\0\0\x01", 8);  // Orientation, SHORT, 1
  // A SHORT fills only the first two of the entry's four value bytes, high byte first: orientation
  // 6 gives 0, 6, 0, 0.
  exif += std::string("\0", 1) + static_cast<char>(orientation) + std::string("\0\0", 2);
  exif += std::string("\0\0\0\0", 4);  // no next directory
  // The segment length counts its own two bytes but not the marker: 14 + 2 + 8 + 4 + 4 = 32 bytes
  // of EXIF give 34.
  const size_t length = exif.size() + 2;
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);  // SOI
  appendBytes(out, std::string("\xff\xe1", 2));
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
  appendBytes(out, exif);
  // The rest of the JPEG follows unchanged, so the EXIF block is the first segment after SOI.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

TEST(PictureFiles, TransparencyIsShownOverBlackAndSaidSo) {
  // Opaque red, half-transparent white, fully transparent green.
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 255, 255, 255, 128, 0, 255, 0, 0};
  // Over black, each channel becomes colour x alpha / 255: white at alpha 128 turns into 128, and
  // the green at alpha 0 vanishes. The result has three channels per pixel, nine bytes in all.
  const Picture picture = decodePicture(encodeWith(writePng, 3, 1, 4, rgba), "t.png");
  EXPECT_EQ(picture.image.pixels, (std::vector<uint8_t>{255, 0, 0, 128, 128, 128, 0, 0, 0}));
  EXPECT_EQ(picture.notes,
            std::vector<std::string>{"'t.png' has transparent pixels: they are shown over black"});

  const std::vector<uint8_t> opaque = {1, 2, 3, 255, 4, 5, 6, 255};
  // This file has an alpha channel too, but each alpha is 255: the note depends on the alpha
  // values, not on the channel being there.
  const Picture plain = decodePicture(encodeWith(writePng, 2, 1, 4, opaque), "o.png");
  EXPECT_EQ(plain.image.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(plain.notes.empty());
}

// Pixels named by letter: the stored 3 x 2 picture
//   a b c
//   d e f
// turned upright as each orientation says.
TEST(PictureFiles, EveryExifOrientationStandsThePictureUpright) {
  Image stored(3, 2);
  const std::string letters = "abcdef";
  // The letter's code goes into the red channel, which the loop below reads back as text. Index 4,
  // 'e', lands at column 1, row 1.
  for (int i = 0; i < 6; ++i) stored.set(i % 3, i / 3, Rgb{static_cast<uint8_t>(letters[i]), 0, 0});
  // Orientations 5 to 8 swap the axes, so the upright picture is 2 wide and 3 high. For 6, a
  // quarter turn clockwise, the left column read upwards, "da", becomes the top row, then "eb" and
  // "fc".
  const struct {
    int orientation;
    int width;
    std::string rows;  // the upright picture, row after row
  } cases[] = {
      {1, 3, "abcdef"}, {2, 3, "cbafed"}, {3, 3, "fedcba"}, {4, 3, "defabc"},
      {5, 2, "adbecf"}, {6, 2, "daebfc"}, {7, 2, "fcebda"}, {8, 2, "cfbead"},
  };
  for (const auto& c : cases) {
    const Image upright = orientImage(stored, c.orientation);
    // The width needs its own check, since the joined letters don't show where a row ends:
    // "abcdef" could be 3 x 2 or 2 x 3.
    ASSERT_EQ(upright.width, c.width) << c.orientation;
    std::string rows;
    for (int y = 0; y < upright.height; ++y) {
      for (int x = 0; x < upright.width; ++x) rows += static_cast<char>(upright.at(x, y).r);
    }
    EXPECT_EQ(rows, c.rows) << "orientation " << c.orientation;
  }
}

// A real JPEG, 32 x 16, left half black and right half white, stored a quarter turn
// anticlockwise (orientation 6): upright it is 16 x 32, black on top.
TEST(PictureFiles, JpegExifOrientationIsApplied) {
  std::vector<uint8_t> pixels;
  for (int y = 0; y < 16; ++y) {
    // Three equal bytes per pixel make a grey value, 0 or 255, in RGB.
    for (int x = 0; x < 32; ++x) pixels.insert(pixels.end(), 3, x < 16 ? 0 : 255);
  }
  const std::vector<uint8_t> jpeg = withOrientation(encodeWith(writeJpeg, 32, 16, 3, pixels), 6);
  EXPECT_EQ(jpegOrientation(jpeg), 6);
  const Picture picture = decodePicture(jpeg, "photo.jpg");
  ASSERT_EQ(picture.image.width, 16);
  ASSERT_EQ(picture.image.height, 32);
  // The turn maps upright row y to stored column y, so row 4 samples the black half and row 28 the
  // white one. Both lie well away from the edge at 16, and the limits 40 and 215 leave room for
  // JPEG loss.
  EXPECT_LT(picture.image.at(8, 4).r, 40);
  EXPECT_GT(picture.image.at(8, 28).r, 215);
  // Turning a picture upright adds no note here, unlike transparency or an animation.
  EXPECT_TRUE(picture.notes.empty());
}

// Two frames of one pixel each: a red one, then a blue one.
std::vector<uint8_t> twoFrameGif() {
  std::vector<uint8_t> gif;
  appendBytes(gif, std::string("GIF89a\x01\0\x01\0\x80\0\0", 13));          // 1 x 1, two colours
  appendBytes(gif, std::string("\xff\0\0\0\0\xff", 6));                     // red, blue
  // Both frames share this control block and descriptor, and differ only in the pixel data
  // appended to it.
  const std::string frame = std::string("\x21\xf9\x04\0\x0a\0\0\0", 8) +    // 0.1 s
                            std::string("\x2c\0\0\0\0\x01\0\x01\0\0", 10);  // descriptor
  appendBytes(gif, frame + std::string("\x02\x02\x44\x01\0", 5));           // colour 0
  appendBytes(gif, frame + std::string("\x02\x02\x4c\x01\0", 5));           // colour 1
  gif.push_back(0x3b);
  return gif;
}

TEST(PictureFiles, AnAnimationGivesItsFirstFrameAndSaysSo) {
  const std::vector<uint8_t> gif = twoFrameGif();
  EXPECT_EQ(gifFrameCount(gif), 2);
  const Picture picture = decodePicture(gif, "clip.gif");
  EXPECT_EQ(picture.image.pixels, (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(picture.notes,
            std::vector<std::string>{"'clip.gif' is an animation of 2 frames: the first is used"});
  // A frame is 8 + 10 + 5 = 23 bytes, so dropping 24 removes the second frame and the closing
  // byte. The count must then be 1, although the file has no proper end.
  EXPECT_EQ(gifFrameCount(std::vector<uint8_t>(gif.begin(), gif.end() - 24)), 1);
}

// Files refused for what they are, before a byte is read or decoded: /dev/zero would be read
// for ever, the sparse file would take 3 GB of memory.
TEST(PictureFiles, RefusesWhatIsNoPictureBeforeReadingIt) {
  test::ScratchFolder scratch;
  test::writeBytes(scratch / "huge.png", "");
  // Growing an empty file sets its size without writing data. The shift is done in 64 bits because
  // 3 << 30 = 3221225472 doesn't fit an int.
  fs::resize_file(scratch / "huge.png", uint64_t{3} << 30);
  std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\0\0\x0a\x08\x02\0\0\0", 29);
  // The file ends after its header chunk, whose checksum field the four zeros fill. With no pixel
  // data present, the size refusal has to come from the header's width and height.
  test::writeBytes(scratch / "wide.png", header + std::string(4, '\0'));
  // The signature and header chunk take 33 bytes, so a cut at 40 keeps the picture's size readable
  // but loses its data. The encoded vector is a temporary that lives until the call ends, and the
  // string copies from it before that.
  test::writeBytes(
      scratch / "cut.png",
      std::string(reinterpret_cast<const char*>(
                      encodeWith(writePng, 8, 8, 3, std::vector<uint8_t>(192, 7)).data()),
                  40));
  test::writeBytes(scratch / "text.png", "hello, not a picture");
  test::writeBytes(scratch / "empty.png", "");
  fs::create_directory(scratch / "folder.png");
  // Each message is compared in full, path included, so a change of wording in the reader has to
  // be made here too. missing.png is deliberately never created.
  const struct {
    fs::path path;
    std::string message;
  } cases[] = {
      {"/dev/zero", "cannot read '/dev/zero': it is a character device, not a picture file"},
      {scratch / "huge.png", "cannot read '" + (scratch / "huge.png").string() +
                                 "': it is 3221225472 bytes, larger than any picture the tool "
                                 "reads (at most 2147483647)"},
      {scratch / "wide.png", "cannot use '" + (scratch / "wide.png").string() +
                                 "': it is 100000x10 pixels, too large (at most 16384 either way)"},
      {scratch / "cut.png", "cannot decode '" + (scratch / "cut.png").string() +
                                "': the PNG picture ends too soon (a cut-short file?)"},
      {scratch / "text.png", "cannot decode '" + (scratch / "text.png").string() +
                                 "': not a picture the tool reads (expected PNG, JPEG, BMP, GIF, "
                                 "TGA, PSD, PNM, HDR or PIC)"},
      {scratch / "empty.png",
       "cannot decode '" + (scratch / "empty.png").string() + "': the file is empty"},
      {scratch / "folder.png",
       "cannot read '" + (scratch / "folder.png").string() + "': it is a folder, not a picture"},
      {scratch / "missing.png",
       "cannot read '" + (scratch / "missing.png").string() + "': No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      readPicture(c.path);
      // Reached only when readPicture returns instead of throwing. The failure is not fatal, so
      // the remaining cases still run.
      ADD_FAILURE() << c.path << " was read";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.exitStatus(), ExitFailure);
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace ds::preview
