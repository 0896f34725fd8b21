// Pictures read from files as people expect them: transparency, EXIF orientation, animations,
// and the files refused before they are read or decoded.
#include "tools/preview/picture_reader.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/preview/preview_test_support.h"
#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace {
namespace fs = std::filesystem;

// Takes a std::string rather than a C string because the GIF pieces below contain NUL bytes, which
// survive only when the length is given.
void appendBytes(std::vector<uint8_t>& to, const std::string& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// Turns raw pixels into an encoded file held in memory. The writer delivers its output through a
// callback, in one or more pieces, and the callback reaches the vector through the context pointer
// because a capturing lambda could not become the plain function pointer stb takes.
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

// Adapts stb's PNG writer to encodeWith's parameter type; the final 0 is the row stride, which
// tells stb that rows follow one another without padding.
int writePng(stbi_write_func* f, void* c, int w, int h, int n, const void* p) {
  return stbi_write_png_to_func(f, c, w, h, n, p, 0);
}
TEST(PictureReader, TransparencyIsShownOverBlackAndSaidSo) {
  // Opaque red, half-transparent white, fully transparent green.
  const std::vector<uint8_t> rgba = {255, 0, 0, 255, 255, 255, 255, 128, 0, 255, 0, 0};
  // Each channel is scaled by alpha / 255 over black: 255 x 128 / 255 = 128 for the white pixel,
  // and 0 for the green one. Alpha itself is dropped from the result.
  const Picture picture = decodePicture(encodeWith(writePng, 3, 1, 4, rgba), "t.png");
  EXPECT_EQ(picture.image.pixels, (std::vector<uint8_t>{255, 0, 0, 128, 128, 128, 0, 0, 0}));
  EXPECT_EQ(picture.notes,
            std::vector<std::string>{"'t.png' has transparent pixels: they are shown over black"});

  const std::vector<uint8_t> opaque = {1, 2, 3, 255, 4, 5, 6, 255};
  // An alpha channel that is 255 throughout changes no colour and must not produce the note.
  const Picture plain = decodePicture(encodeWith(writePng, 2, 1, 4, opaque), "o.png");
  EXPECT_EQ(plain.image.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(plain.notes.empty());
}

// Pixels named by letter: the stored 3 x 2 picture
//   a b c
//   d e f
// turned upright as each orientation says.
TEST(PictureReader, EveryExifOrientationStandsThePictureUpright) {
  Image stored(3, 2);
  const std::string letters = "abcdef";
  // Each pixel carries its letter in red, so the turned picture can be read back as a string.
  // Index 3, 'd', goes to column 0, row 1.
  for (int i = 0; i < 6; ++i) stored.set(i % 3, i / 3, Rgb{static_cast<uint8_t>(letters[i]), 0, 0});
  // Orientations 1 to 4 keep the width of 3; 5 to 8 swap the axes and give 2. For 8, a quarter
  // turn anticlockwise, the right column "cf" becomes the top row, then "be" and "ad".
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
    // Checked apart from the letters because the joined string is blind to the row length. It
    // stops the test at once, as the letters mean little in a wrong shape.
    ASSERT_EQ(upright.width, c.width) << c.orientation;
    std::string rows;
    for (int y = 0; y < upright.height; ++y) {
      for (int x = 0; x < upright.width; ++x) rows += static_cast<char>(upright.at(x, y).r);
    }
    EXPECT_EQ(rows, c.rows) << "orientation " << c.orientation;
  }
}

// A real JPEG, 32 x 16, left half black and right half white, read with each orientation: upright
// it stands as orientImage turns it (checked above), and each turn is said on one line.
TEST(PictureReader, JpegExifOrientationIsAppliedAndSaidSo) {
  Image stored(32, 16);
  // Only the right half is painted, columns 16 to 31. The test relies on a new Image being black
  // for the left half.
  stored.fillRect(16, 0, 16, 16, Rgb{255, 255, 255});
  // The mirrored orientations are left to the test above. The half turn keeps the size, so its
  // note gives none, while the quarter turns swap the sides and name both sizes.
  const struct {
    int orientation;
    int width;
    struct {
      int x, y;
    } black;  // a pixel well inside the black half, upright
    // Empty means that no note is expected, as for orientation 1, which leaves the picture as
    // stored.
    std::string note;
  } cases[] = {
      {1, 32, {4, 8}, ""},
      {3, 32, {28, 8}, "'photo.jpg' has the EXIF orientation 3: it is shown turned half a turn"},
      {6,
       16,
       {8, 4},
       "'photo.jpg' has the EXIF orientation 6: it is shown turned a quarter turn clockwise, "
       "16x32 (stored 32x16)"},
      {8,
       16,
       {8, 28},
       "'photo.jpg' has the EXIF orientation 8: it is shown turned a quarter turn "
       "anticlockwise, 16x32 (stored 32x16)"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> jpeg = test::orientedJpeg(stored, c.orientation);
    EXPECT_EQ(jpegOrientation(jpeg), c.orientation);
    const Picture picture = decodePicture(jpeg, "photo.jpg");
    ASSERT_EQ(picture.image.width, c.width) << c.orientation;
    // Turning keeps the number of pixels, 32 x 16 = 512, so the height follows from the width: 512
    // / 16 = 32 for a quarter turn.
    ASSERT_EQ(picture.image.height, 32 * 16 / c.width) << c.orientation;
    // The white pixel is the black one's opposite through the centre.
    const int whiteX = picture.image.width - 1 - c.black.x;
    // For orientation 6, black at (8, 4) in the 16 x 32 picture puts white at (7, 27). The limits
    // 40 and 215 below, rather than 0 and 255, allow for JPEG loss.
    const int whiteY = picture.image.height - 1 - c.black.y;
    EXPECT_LT(picture.image.at(c.black.x, c.black.y).r, 40) << c.orientation;
    EXPECT_GT(picture.image.at(whiteX, whiteY).r, 215) << c.orientation;
    EXPECT_EQ(picture.notes,
              c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
  }
}

// A BMP's rows run from the bottom, or from the top when its height is negative: both files
// hold the same picture.
TEST(PictureReader, ReadsBottomUpAndTopDownBmps) {
  // Listed top row first, as the picture is seen. The second row's nine values all differ, so
  // swapped rows or swapped channels would show up.
  const std::vector<Rgb> rows[] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                   {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}};
  // Builds the whole file by hand, so that only the sign of the height and the order of the rows
  // differ between the two variants.
  const auto bmp = [&rows](bool topDown) {
    constexpr uint32_t HeaderBytes = 54, RowBytes = 12;  // 3 pixels of 3 bytes, padded to 4
    const int32_t height = topDown ? -2 : 2;
    std::vector<uint8_t> file = {'B', 'M'};
    // Writes the low byte first, as BMP fields are stored, whatever the byte order of the machine:
    // put(54, 4) gives 54, 0, 0, 0.
    const auto put = [&file](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // The file size: 54 + 2 x 12 = 78 bytes.
    put(HeaderBytes + 2 * RowBytes, 4);
    put(0, 4);
    put(HeaderBytes, 4);
    put(40, 4);  // BITMAPINFOHEADER
    put(3, 4);
    // The conversion to unsigned keeps the two's complement bits, so -2 is written as FE FF FF FF.
    put(static_cast<uint32_t>(height), 4);
    put(1, 2);
    put(24, 2);
    // These 24 bytes complete the 40-byte info header, which brings the file to the 54 bytes given
    // above as the start of the pixels.
    for (int i = 0; i < 6; ++i) put(0, 4);  // no compression, default sizes and colours
    for (int row = 0; row < 2; ++row) {
      // Bottom-up, the first row written is rows[1]; top-down it is rows[0]. The pixels themselves
      // are stored blue, green, red.
      for (const Rgb& pixel : rows[topDown ? row : 1 - row]) {
        file.insert(file.end(), {pixel.b, pixel.g, pixel.r});
      }
      // Pads the row's 9 bytes to 12; without it the second row would be read from the wrong
      // place.
      put(0, 3);
    }
    return file;
  };
  for (const bool topDown : {false, true}) {
    const Picture picture = decodePicture(bmp(topDown), "p.bmp");
    ASSERT_EQ(picture.image.width, 3) << topDown;
    ASSERT_EQ(picture.image.height, 2) << topDown;
    for (int y = 0; y < 2; ++y) {
      // The expected rows are the same for both variants, so a reader that ignored the sign of the
      // height would fail one of them.
      for (int x = 0; x < 3; ++x) EXPECT_EQ(picture.image.at(x, y), rows[y][x]) << topDown;
    }
  }
}

// Two frames of one pixel each: a red one, then a blue one.
std::vector<uint8_t> twoFrameGif() {
  std::vector<uint8_t> gif;
  appendBytes(gif, std::string("GIF89a\x01\0\x01\0\x80\0\0", 13));          // 1 x 1, two colours
  appendBytes(gif, std::string("\xff\0\0\0\0\xff", 6));                     // red, blue
  // The part common to both frames, 18 bytes; five bytes of pixel data follow it for each frame
  // and pick the colour.
  const std::string frame = std::string("\x21\xf9\x04\0\x0a\0\0\0", 8) +    // 0.1 s
                            std::string("\x2c\0\0\0\0\x01\0\x01\0\0", 10);  // descriptor
  appendBytes(gif, frame + std::string("\x02\x02\x44\x01\0", 5));           // colour 0
  appendBytes(gif, frame + std::string("\x02\x02\x4c\x01\0", 5));           // colour 1
  gif.push_back(0x3b);
  return gif;
}

TEST(PictureReader, AnAnimationGivesItsFirstFrameAndSaysSo) {
  const std::vector<uint8_t> gif = twoFrameGif();
  EXPECT_EQ(gifFrameCount(gif), 2);
  const Picture picture = decodePicture(gif, "clip.gif");
  EXPECT_EQ(picture.image.pixels, (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(picture.notes,
            std::vector<std::string>{"'clip.gif' is an animation of 2 frames: the first is used"});
  // Cutting 24 bytes takes off the closing byte and the 23 bytes of the second frame, leaving one
  // complete frame to count.
  EXPECT_EQ(gifFrameCount(std::vector<uint8_t>(gif.begin(), gif.end() - 24)), 1);
}

// Files refused for what they are, before a byte is read or decoded: /dev/zero would be read
// for ever, the sparse file would take 3 GB of memory.
TEST(PictureReader, RefusesWhatIsNoPictureBeforeReadingIt) {
  test::ScratchFolder scratch;
  test::writeBytes(scratch / "huge.png", "");
  // Sets the length without writing the data. The 64-bit operand matters: 3 << 30 is past the
  // largest int, which is also the limit quoted in the expected message.
  fs::resize_file(scratch / "huge.png", uint64_t{3} << 30);
  std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\0\0\x0a\x08\x02\0\0\0", 29);
  // Nothing follows the header chunk but four zeros in its checksum field, so the refusal can rest
  // only on the size the header declares.
  test::writeBytes(scratch / "wide.png", header + std::string(4, '\0'));
  // 33 of the 40 bytes are the signature and the header chunk, so the size can be read but the
  // pixels can't. The source is 8 x 8 x 3 = 192 bytes, all 7.
  test::writeBytes(
      scratch / "cut.png",
      std::string(reinterpret_cast<const char*>(
                      encodeWith(writePng, 8, 8, 3, std::vector<uint8_t>(192, 7)).data()),
                  40));
  test::writeBytes(scratch / "text.png", "hello, not a picture");
  test::writeBytes(scratch / "empty.png", "");
  fs::create_directory(scratch / "folder.png");
  ASSERT_EQ(mkfifo((scratch / "fifo.png").c_str(), 0600), 0);  // no writer: opening it would wait
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (scratch / "socket.png").string();
  // The path must be strictly shorter than sun_path: copy() adds no terminator, so it is the
  // zeroed remainder of the structure that ends the string.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding is what creates the socket's file in the folder; there is no need to listen or
  // connect.
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Pictures of no pixels, each format's header saying so its own way.
  test::writeBytes(scratch / "none.ppm", "P6\n0 12\n255\n");
  // Replaces the width, at offset 8 + 4 + 4 = 16 after the signature, chunk length and chunk type.
  // The height of 10 stays, hence "0x10" in the message, which reads 0 by 10 and is not
  // hexadecimal.
  test::writeBytes(scratch / "none.png", std::string(header).replace(16, 4, "\0\0\0\0", 4));
  std::string bmp("BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18);
  // Width 0 and height 4, then zeros up to 18 + 12 + 24 = 54 bytes: a complete header with no
  // pixel data after it.
  bmp += std::string("\0\0\0\0\x04\0\0\0\x01\0\x18\0", 12) + std::string(24, '\0');
  test::writeBytes(scratch / "none.bmp", bmp);
  // The messages are matched word for word. Each special file is told apart by its kind, and
  // missing.png is the one name in the folder that the test leaves uncreated.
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
      {scratch / "fifo.png",
       "cannot read '" + (scratch / "fifo.png").string() + "': it is a pipe, not a picture file"},
      {scratch / "socket.png", "cannot read '" + (scratch / "socket.png").string() +
                                   "': it is a socket, not a picture file"},
      {scratch / "none.ppm",
       "cannot use '" + (scratch / "none.ppm").string() + "': it has no pixels (it is 0x12)"},
      {scratch / "none.png",
       "cannot use '" + (scratch / "none.png").string() + "': it has no pixels (it is 0x10)"},
      {scratch / "none.bmp",
       "cannot use '" + (scratch / "none.bmp").string() + "': it has no pixels (it is 0x4)"},
      {scratch / "missing.png",
       "cannot read '" + (scratch / "missing.png").string() + "': No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      // Has to throw a ToolError for each case. Returning is recorded as a failure without ending
      // the loop, and an exception of another type would leave the loop and fail the test.
      readPicture(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const ToolError& error) {
      EXPECT_EQ(error.exitStatus(), ExitFailure);
      EXPECT_EQ(error.what(), c.message);
    }
  }
  // The descriptor stays open until the cases have run. Closing it does not remove the socket's
  // file, which is a separate entry in the folder.
  close(listener);
}

}  // namespace
}  // namespace ds::preview
