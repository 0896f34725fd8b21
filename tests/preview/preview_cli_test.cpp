// The tool as a person runs it: a separate process, its files, its output and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "interface/effect_bits.h"
#include "render/frame_view.h"
#include "render/transition.h"
#include "render/transition_call.h"
#include "tests/preview/preview_test_support.h"
#include "tools/preview/builtin_pictures.h"
#include "tools/preview/contact_sheet.h"
#include "tools/preview/frame_pipeline.h"
#include "tools/preview/frame_types.h"
#include "tools/preview/picture_reader.h"
#include "tools/preview/picture_resize.h"
#include "tools/preview/preview_render.h"

namespace ds::preview {
namespace {
namespace fs = std::filesystem;
using test::folderEntries;
using test::runTool;
using test::ToolRun;

// Opens the error lines the tests expect. It is a plain C string, so joining it to a literal needs
// std::string(Prefix) first, while Prefix + c.message works directly because the message is
// already a std::string.
constexpr const char* Prefix = test::ToolMessagePrefix;

// A scratch folder holding two noise pictures of one size, a.png and b.png, and a smaller c.png.
class PreviewCli : public ::testing::Test {
 protected:
  // The pictures and the folder are members, so they exist before this body runs. GoogleTest
  // builds a new fixture for each test, so what one test writes through folder_ is not something
  // another test may count on.
  PreviewCli() {
    test::writePng(folder_ / "a.png", pictureA_);
    test::writePng(folder_ / "b.png", pictureB_);
    test::writePng(folder_ / "c.png", test::noiseImage(20, 10, 3));
  }

  // Passes the scratch folder along with the arguments, so the relative names in a test's
  // arguments and the paths it looks up through at() mean the same files. Tests that need limits,
  // a terminal or a broken output call runTool or ToolProcess themselves.
  ToolRun run(const std::vector<std::string>& arguments) {
    return runTool(arguments, folder_.path());
  }
  fs::path at(const std::string& name) const { return folder_ / name; }

  // The last argument differs between the two pictures, and tests that tell A from B depend on
  // their pixels being different. The sizes must stay equal, or runs without --fit would be
  // refused; 37x23 is also written out in expected messages and in the region arithmetic.
  const Image pictureA_ = test::noiseImage(37, 23, 1);
  const Image pictureB_ = test::noiseImage(37, 23, 2);
  test::ScratchFolder folder_;
};

// The version and the description are compared whole, so a changed character fails here. The help
// is only searched for fragments: its layout may change, but the listed options and phrases must
// stay in it.
TEST_F(PreviewCli, VersionHelpAndDescription) {
  const ToolRun version = run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.standardOutput, "diagonal-stretch-preview 2.0\n");

  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.standardOutput.find("Usage: diagonal-stretch-preview"), std::string::npos);
  for (const char* text :
       {"--corner", "--reverse", "--region", "--border", "--border-colour", "--soft", "--frames",
        "--at", "--grid", "--fit", "--force", "x0y1, x1y1, x0y0, x1y0", "130 for Ctrl-C",
        "143 SIGTERM", "written as \\xHH (a newline as \\x0a)"}) {
    EXPECT_NE(help.standardOutput.find(text), std::string::npos) << text;
  }

  // This text is pinned line by line, including the standard error, which must stay empty.
  const ToolRun describe = run({"--describe"});
  EXPECT_EQ(describe.exitStatus, 0);
  EXPECT_EQ(describe.standardOutput,
            "Group:       Stretch\n"
            "Name:        Diagonal-Stretch\n"
            "Description: Va shrinks diagonally out of the frame.\n"
            "In words:    Va is A, the outgoing picture. By default B, the incoming one, grows out "
            "of the corner over A; with --reverse A shrinks into the corner, uncovering B.\n");
  EXPECT_EQ(describe.standardError, "");
}

// The tool's frame is the core's: the same call made directly gives the same bytes.
TEST_F(PreviewCli, RendersWhatTheCoreRenders) {
  // The region is X,Y,W,H from the picture's top left: columns 3 to 22 and rows 4 to 18. The
  // file's name takes the progress as 0.37.
  const ToolRun result = run({"a.png", "b.png", "--at", "0.37", "--corner", "bottom-right",
                              "--reverse", "--region", "3,4,20,15", "-o", "out"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "out/frame-at-0.37.png\n");
  EXPECT_EQ(result.standardError, "");  // not a terminal: no progress bar

  const Frame a = Frame::fromImage(pictureA_);
  const Frame b = Frame::fromImage(pictureB_);
  // Starts as a copy of A because the call below covers only the region: the pixels outside its
  // 20x15 must be A's for the whole-picture comparison at the end to hold.
  Frame expected = a;
  // The core counts rows from the bottom, so the region's y is the picture's height less the
  // region's lower edge: 23 - (4 + 15) = 4. CornerX1Y0 is the bit for the bottom-right corner
  // named on the command line.
  const TransitionCall call = ds::makeTransitionCall(
      {.output = expected.data(),
       .sourceA = a.data(),
       .sourceB = b.data(),
       .frameWidth = 37,
       .rowPitch = rowPitchFor(37, PackedBgrBytesPerPixel),
       .bytesPerPixel = PackedBgrBytesPerPixel},
      {.x = 3, .y = 23 - (4 + 15), .width = 20, .height = 15},  // bottom-up rows
      {.progress = 0.37f, .direction = CornerX1Y0, .options = OptReverse});
  ASSERT_EQ(renderTransition(call), 1);
  // PNG loses nothing, so the file read back can be compared byte for byte with the frame rendered
  // here, with no tolerance.
  EXPECT_EQ(readPicture(at("out/frame-at-0.37.png")).image.pixels, expected.toImage().pixels);
}

TEST_F(PreviewCli, FrameSequenceRunsFromAToB) {
  // Both ends count among the four frames, so the first must be exactly A and the last exactly B.
  const ToolRun result = run({"a.png", "b.png", "--frames", "4", "-o", "seq"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(folderEntries(at("seq")),
            (std::vector<std::string>{"frame-0000.png", "frame-0001.png", "frame-0002.png",
                                      "frame-0003.png"}));
  EXPECT_EQ(readPicture(at("seq/frame-0000.png")).image.pixels, pictureA_.pixels);
  EXPECT_EQ(readPicture(at("seq/frame-0003.png")).image.pixels, pictureB_.pixels);
  // An inner frame must differ from both pictures; without this check a sequence that merely
  // switched from A to B would pass.
  const Image middle = readPicture(at("seq/frame-0001.png")).image;
  EXPECT_NE(middle.pixels, pictureA_.pixels);
  EXPECT_NE(middle.pixels, pictureB_.pixels);
}

// The grid's size and every cell: the rows are the four corners, each plain then reversed, the
// columns the progress steps, and each cell the frame the effect renders for them.
TEST_F(PreviewCli, GridSheetHoldsEveryCornerAndDirection) {
  const ToolRun result = run({"--size", "40x30", "--grid", "--steps", "3", "-o", "sheets"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  const Image sheet = readPicture(at("sheets/contact-sheet-grid.png")).image;

  // Rebuilds the sheet's plan by hand, with the same cell size and label texts, so that
  // layoutSheet gives the size and cell positions the tool's sheet must have.
  SheetPlan plan;
  plan.cellWidth = 40;
  plan.cellHeight = 30;
  plan.columnLabels = {"0", "0.5", "1"};
  const Frame a = Frame::fromImage(drawBuiltinPicture(BuiltinPicture::A, 40, 30));
  const Frame b = Frame::fromImage(drawBuiltinPicture(BuiltinPicture::B, 40, 30));
  // Settings and row labels are pushed together, so rows[i] belongs to plan.rowLabels[i]. Each
  // corner takes two rows: top-left is row 0 and reversed row 1, top-right rows 2 and 3, and
  // bottom-right reversed is row 7.
  std::vector<EffectSettings> rows;
  for (const char* corner : {"top-left", "top-right", "bottom-left", "bottom-right"}) {
    for (const bool reverse : {false, true}) {
      plan.rowLabels.push_back(std::string(corner) + (reverse ? " reverse" : ""));
      EffectSettings settings;
      settings.corner = parseCorner(corner).value();
      settings.reverse = reverse;
      rows.push_back(settings);
    }
  }
  const SheetLayout layout = layoutSheet(plan).value();
  ASSERT_EQ(sheet.width, layout.width);
  ASSERT_EQ(sheet.height, layout.height);
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 3; ++column) {
      Frame frame;
      // The columns 0, 1 and 2 give progress 0, 0.5 and 1, which a float holds exactly, so these
      // frames can match the tool's to the last bit. They must also agree with the column labels
      // above.
      ASSERT_EQ(renderPreviewFrame(a, b, rows[row], column * 0.5f, frame), 1);
      const Image expected = frame.toImage();
      const Point origin = layout.cell(row, column);
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          // Picture coordinates are moved by the cell's origin to find the same pixel in the
          // sheet. ASSERT stops at the first wrong pixel; a shifted cell would otherwise report up
          // to 1200 failures.
          ASSERT_EQ(sheet.at(origin.x + x, origin.y + y), expected.at(x, y))
              << plan.rowLabels[row] << " column " << column << " pixel " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(PreviewCli, DefaultRunWritesOneContactSheetOfTheBuiltInPictures) {
  const ToolRun result = run({});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "preview/contact-sheet.png\n");
  EXPECT_EQ(folderEntries(at("preview")), std::vector<std::string>{"contact-sheet.png"});
  const Image sheet = readPicture(at("preview/contact-sheet.png")).image;
  // Six cells of 240 pixels take 1440, and the sheet must be wider than that, as it holds more
  // than the bare pictures. The height is checked the same way against a single row of 180.
  EXPECT_GT(sheet.width, 6 * 240);
  EXPECT_GT(sheet.height, 180);
}

TEST_F(PreviewCli, FitsPicturesOfDifferentSizesOnlyWhenAsked) {
  const ToolRun refused = run({"a.png", "c.png", "--at", "0.5", "-o", "fit"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.standardError,
            std::string(Prefix) +
                "the pictures differ in size: 'a.png' is 37x23, 'c.png' is 20x10 (use --fit to "
                "fit B into A's size)\n");
  // The refusal must come before the output folder is made, so a failed run leaves no empty folder
  // behind.
  EXPECT_FALSE(fs::exists(at("fit")));

  // At progress 1 the frame is B alone, so the file written is the fitted c.png itself and can be
  // compared with what fitImage returns for the same noise picture.
  const ToolRun fitted = run({"a.png", "c.png", "--at", "1", "--fit", "-o", "fit"});
  ASSERT_EQ(fitted.exitStatus, 0) << fitted.standardError;
  const Image b = readPicture(at("fit/frame-at-1.png")).image;
  EXPECT_EQ(b.width, 37);
  EXPECT_EQ(b.height, 23);
  EXPECT_EQ(b.pixels, fitImage(test::noiseImage(20, 10, 3), 37, 23).pixels);
}

TEST_F(PreviewCli, KeepsExistingFilesUnlessForced) {
  fs::create_directory(at("out"));
  // Not a picture, only eight bytes that are easy to recognise: the size check after the refused
  // run shows the file was not replaced, and the listing shows that nothing was left beside it.
  test::writeBytes(at("out/contact-sheet.png"), "precious");
  const ToolRun refused = run({"-o", "out"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.standardError, std::string(Prefix) +
                                       "'out/contact-sheet.png' already exists (use --force to "
                                       "replace it)\n");
  EXPECT_EQ(folderEntries(at("out")), std::vector<std::string>{"contact-sheet.png"});
  EXPECT_EQ(fs::file_size(at("out/contact-sheet.png")), 8u);

  const ToolRun forced = run({"-o", "out", "--force"});
  ASSERT_EQ(forced.exitStatus, 0) << forced.standardError;
  // The old bytes could not be decoded as a picture, so reading a width here proves that --force
  // replaced them.
  EXPECT_GT(readPicture(at("out/contact-sheet.png")).image.width, 0);
}

// Each --at takes one value and `--` ends the options; frames that differ get names that
// differ, and the same frame asked twice is written once.
TEST_F(PreviewCli, AtFramesHaveOneValueEachAndNamesOfTheirOwn) {
  // Six values give four files. 0.9999996 must not share a name with 1, as it would if rounded to
  // three decimals. -0 and 0.0 are one frame, named 0, and 0.5 and 0.50 are one frame too.
  const ToolRun result = run({"--at", "0.9999996", "--at", "1", "--at", "-0", "--at", "0.0", "--at",
                              "0.5", "--at", "0.50", "-o", "at", "--", "a.png", "b.png"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  // The list follows the order in which the values were first given, not their size, and a
  // repeated frame adds no second line.
  EXPECT_EQ(result.standardOutput,
            "at/frame-at-0.9999996.png\nat/frame-at-1.png\nat/frame-at-0.png\n"
            "at/frame-at-0.5.png\n");
  EXPECT_EQ(readPicture(at("at/frame-at-1.png")).image.pixels, pictureB_.pixels);
  // As a float 0.9999996 is still below 1, so its frame must not be taken for the end point, where
  // B is shown exactly.
  EXPECT_NE(readPicture(at("at/frame-at-0.9999996.png")).image.pixels, pictureB_.pixels);
  EXPECT_EQ(readPicture(at("at/frame-at-0.png")).image.pixels, pictureA_.pixels);
}

// Pictures with transparency run, each with its one-line note, composited over black.
TEST_F(PreviewCli, SaysWhatItChangedInAPicture) {
  // The PNG writer takes RGB only, so the transparent picture is a hand-made 2 x 1 TGA with
  // 32-bit pixels: one opaque, one half transparent.
  const std::string header("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x01\0\x20\x28", 18);
  // The second pixel is grey 200 with alpha 128: over black that is 200 * 128 / 255 = 100.4, hence
  // the 100s expected below. The first has alpha 255 and keeps its colour, with blue and red
  // changing places from B G R to R G B.
  const std::string pixels("\x30\x20\x10\xff\xc8\xc8\xc8\x80", 8);  // B G R A, top row first
  // Both strings were built with explicit lengths, so the header's zero bytes are kept and the
  // file holds all 18 + 8 bytes.
  test::writeBytes(at("alpha.tga"), header + pixels);
  test::writeBytes(at("alpha2.tga"), header + pixels);
  const ToolRun result = run({"alpha.tga", "alpha2.tga", "--at", "0", "-o", "out"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  // Notes carry no Prefix, unlike errors, and the run still succeeds. B gets its note although a
  // frame at progress 0 shows only A.
  EXPECT_EQ(result.standardError,
            "'alpha.tga' has transparent pixels: they are shown over black\n"
            "'alpha2.tga' has transparent pixels: they are shown over black\n");
  EXPECT_EQ(readPicture(at("out/frame-at-0.png")).image.pixels,
            (std::vector<uint8_t>{0x10, 0x20, 0x30, 100, 100, 100}));
}

// A photo stored on its side stands upright, says so, and a size check names the turn: the
// picture the person sees is not the size its file stores.
TEST_F(PreviewCli, SaysWhenAPhotoIsTurnedUpright) {
  // The picture is stored 46 wide and 74 high; orientation 6 turns it a quarter, so the person
  // sees 74x46. Unequal sides are needed here, since a square would look the same size turned or
  // not.
  const std::vector<uint8_t> jpeg = test::orientedJpeg(test::noiseImage(46, 74, 4), 6);
  test::writeBytes(at("side.jpg"), std::string(jpeg.begin(), jpeg.end()));
  const ToolRun mismatch = run({"side.jpg", "c.png", "-o", "out"});
  EXPECT_EQ(mismatch.exitStatus, 1);
  // The note about the turn comes first, on its own line, and the error follows with the Prefix.
  // Both give the size as seen and the size as stored.
  EXPECT_EQ(mismatch.standardError,
            "'side.jpg' has the EXIF orientation 6: it is shown turned a quarter turn clockwise, "
            "74x46 (stored 46x74)\n" +
                std::string(Prefix) +
                "the pictures differ in size: 'side.jpg' is 74x46 after its EXIF orientation "
                "(stored 46x74), 'c.png' is 20x10 (use --fit to fit B into A's size)\n");

  const ToolRun fitted = run({"side.jpg", "c.png", "--fit", "--at", "0", "-o", "out"});
  ASSERT_EQ(fitted.exitStatus, 0) << fitted.standardError;
  // Progress 0 shows A alone, and --fit fits B into A's size, so a width of 74 means the frame
  // took A's upright size and not the stored one.
  EXPECT_EQ(readPicture(at("out/frame-at-0.png")).image.width, 74);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature. That query stands in an
// #if of its own because a preprocessor without it cannot parse the call, even behind a defined()
// check on the same line.
#define DS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DS_ADDRESS_SANITIZER 1
#endif
#endif

// Under ulimit -v the default threads are as many as the address space holds, said on one
// line, and the run then fits.
TEST_F(PreviewCli, TakesNoMoreThreadsThanTheMemoryHolds) {
#ifdef DS_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not start under ulimit -v";
#endif
  // 4096 x 4096 frames: up to 361 MiB a thread. The tool and its libraries map about 0.3 GiB
  // and the two pictures 96 MiB more, so 1.5 GiB leaves room for two or three threads.
  const int cores = defaultThreadCount();
  // At most three threads are expected to fit, so with fewer than four cores there would be
  // nothing to lower and no line to look for.
  if (cores < 4) GTEST_SKIP() << "needs at least 4 cores to see the threads lowered";
  constexpr long AddressSpaceBytes = 1536L << 20;
  // Started through ToolProcess because run() has no way to pass a limit on the address space.
  test::ToolProcess tool({"--size", "4096x4096", "--frames", "4", "-o", "big"}, folder_.path(),
                         test::ToolProcess::Limits{.addressSpaceBytes = AddressSpaceBytes});
  const ToolRun result = tool.wait();
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(folderEntries(at("big")).size(), 4u);
  // The message is checked in parts, around the two numbers that depend on the machine: the
  // threads used and the space left. The core count is known, so it is built into the text.
  const std::string lead = "using ", rest = " threads, not " + std::to_string(cores) +
                                            ": each needs up to 361 MiB for 4096x4096 frames, and ";
  // rfind with position 0 can match only at the very start, which makes it a test for a prefix. It
  // is an ASSERT because the number is cut out right after the lead.
  ASSERT_EQ(result.standardError.rfind(lead, 0), 0u) << result.standardError;
  const int used = std::stoi(result.standardError.substr(lead.size()));
  // 1536 MiB less about 307 for the program and 96 for the pictures leaves some 1133, which holds
  // three threads of 361 MiB. Two are accepted as well, for machines where the libraries map more.
  EXPECT_GE(used, 2) << result.standardError;
  EXPECT_LT(used, 4) << result.standardError;
  EXPECT_NE(result.standardError.find(rest), std::string::npos) << result.standardError;
  EXPECT_NE(result.standardError.find(
                " of address space is left under ulimit -v (--threads N chooses)\n"),
            std::string::npos)
      << result.standardError;
  EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1);
}

// Not even --force writes over a picture the run reads.
TEST_F(PreviewCli, NeverWritesAnInput) {
  fs::create_directory(at("out"));
  // Puts a copy of A exactly where the frame for --at 0.5 would go, so one file is both input and
  // destination.
  fs::copy_file(at("a.png"), at("out/frame-at-0.5.png"));
  const ToolRun result =
      run({"out/frame-at-0.5.png", "b.png", "--at", "0.5", "-o", "out", "--force"});
  // Status 2, as for wrong arguments, and not the 1 of a file that merely exists: --force lifts
  // that refusal but not this one.
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardError, std::string(Prefix) +
                                      "refusing to write 'out/frame-at-0.5.png': it is the input "
                                      "picture 'out/frame-at-0.5.png'\n");
  EXPECT_EQ(readPicture(at("out/frame-at-0.5.png")).image.pixels, pictureA_.pixels);
}

// Each wrong run: one line naming the problem, the exit status, and no output folder at all.
TEST_F(PreviewCli, ErrorsAreOneLineWithTheirExitStatusAndLeaveNothing) {
  // These files serve all the cases below and must exist before the folder is listed, since each
  // run is compared with that listing.
  fs::create_directory(at("folder.png"));
  test::writeBytes(at("junk.png"), "not a picture at all");
  test::writeBytes(at("plain-file"), "x");
  test::writeBytes(at("none.ppm"), "P6\n0 12\n255\n");
  // A PNG header that claims 100000 x 10 pixels, and nothing after it.
  test::writeBytes(
      at("huge.png"),
      std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\0\0\x0a\x08\x02\0\0\0", 29));
  // A message is compared only as the start of the line. One that ends in a newline therefore pins
  // the whole line, while the others leave its end free. In this table status 2 marks wrong
  // arguments and 1 a file or folder that cannot be used.
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string message;  // the start of the line after the tool's name
  } cases[] = {
      {{"missing.png", "b.png"}, 1, "cannot read 'missing.png': No such file or directory"},
      {{"a.png", "junk.png"},
       1,
       "cannot decode 'junk.png': not a picture the tool reads (expected PNG, JPEG, BMP, GIF, "
       "TGA, PSD, PNM, HDR or PIC)"},
      {{"folder.png", "b.png"}, 1, "cannot read 'folder.png': it is a folder, not a picture"},
      {{"a.png"},
       2,
       "give two pictures, A and B, or none for the built-in ones (given one: 'a.png')\n"},
      {{"a.png", "b.png", "c.png"},
       2,
       "give two pictures, A and B, or none for the built-in ones (given 3: 'a.png' 'b.png' "
       "'c.png')\n"},
      {{"a.png", "--at", "0.5"},
       2,
       "give two pictures, A and B, or none for the built-in ones (given one: 'a.png'; --at takes "
       "one value, repeat it for more)"},
      {{"a.png", "b.png", "--video", "x.mp4", "-o", "dir", "--frames", "10"},
       2,
       "-o: a --video alone writes nothing into a folder (with --video, --frames is its length, "
       "not PNG files); put the folder in the video's name (--video FOLDER/FILE), or ask for "
       "--sheet, --grid or --at as well"},
      {{"--corner", "middle"}, 2, "--corner: unknown corner 'middle'; use top-left, top-right"},
      {{"--region", "1,2,3"}, 2, "--region: expected X,Y,W,H"},
      {{"--region", "200,0,41,10"}, 2, "--region 200,0,41,10 reaches outside the 240x180 pictures"},
      {{"a.png", "b.png", "--region", "0,20,37,4"},
       2,
       "--region 0,20,37,4 reaches outside the 37x23 pictures"},
      {{"--frames", "1"}, 2, "--frames: expected a whole number from 2 to 100000, not '1'"},
      {{"--frames", "abc"}, 2, "--frames: expected a whole number from 2 to 100000, not 'abc'"},
      {{"--at", "0.5", "0.7"},
       2,
       "give two pictures, A and B, or none for the built-in ones (given one: '0.7'; --at takes "
       "one value, repeat it for more)"},
      {{"--at", "1.5"}, 2, "--at: expected a progress from 0 to 1, not '1.5'"},
      {{"--at", "nan"}, 2, "--at: expected a progress from 0 to 1, not 'nan'"},
      {{"--border", "0"}, 2, "--border: expected a whole number from 1 to 65535, not '0'"},
      {{"--border", "3", "--border-colour", "12345g"},
       2,
       "--border-colour: expected a colour as six hex digits RRGGBB, not '12345g'"},
      {{"--border-colour", "ff0000"},
       2,
       "--border-colour needs --border WIDTH: it sets how the border is drawn"},
      {{"--soft"}, 2, "--soft needs --border WIDTH: it sets how the border is drawn"},
      {{"--steps", "1"}, 2, "--steps: expected a whole number from 2 to 64, not '1'"},
      {{"--cell-width", "4097"}, 2, "--cell-width: expected a whole number from 8 to 4096"},
      {{"-o", ""}, 2, "-o: expected a folder name, not an empty one"},
      {{"/dev/zero", "b.png"},
       1,
       "cannot read '/dev/zero': it is a character device, not a picture file"},
      {{"a.png", "none.ppm"}, 1, "cannot use 'none.ppm': it has no pixels (it is 0x12)"},
      {{"huge.png", "b.png"},
       1,
       "cannot use 'huge.png': it is 100000x10 pixels, too large (at most 16384 either way)"},
      {{"--size", "10x10"}, 2, "--size: expected WIDTHxHEIGHT, each from 16 to 4096"},
      {{"a.png", "b.png", "--size", "64x48"}, 2, "--size applies to the built-in pictures only"},
      {{"--bogus"}, 2, "The following argument was not expected: --bogus"},
      {{"-o", "plain-file/sub"}, 1, "cannot create the output folder 'plain-file/sub': "},
      {{"-o", "plain-file"}, 1, "cannot use 'plain-file' as the output folder: it is not a folder"},
  };
  // Taken once, after the setup and before the first run, so anything a case leaves behind shows
  // up as a difference.
  const std::vector<std::string> before = folderEntries(folder_.path());
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // Cases about -o keep their own folder. The others are sent to one called never, a name that
    // would stand out in the listing if a refused run had created it.
    const bool namesFolder = std::find(arguments.begin(), arguments.end(), "-o") != arguments.end();
    if (!namesFolder) arguments.insert(arguments.end(), {"-o", "never"});
    const ToolRun result = run(arguments);
    // Only for the failure messages: the joined words tell which of the many cases went wrong.
    std::string call;
    for (const std::string& word : arguments) call += " " + word;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << call << ": " << result.standardError;
    EXPECT_EQ(result.standardError.rfind(Prefix + c.message, 0), 0u)
        << call << ": " << result.standardError;
    // Exactly one newline: together with the check on the start this rules out a second message or
    // a usage text after the error.
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
        << call << ": " << result.standardError;
    EXPECT_EQ(result.standardOutput, "") << call;
    EXPECT_EQ(folderEntries(folder_.path()), before) << call;
  }
}

// A refused destination is said before the pictures are read: a run that cannot write spends
// no time or memory decoding (junk.png would fail to decode if it got that far).
TEST_F(PreviewCli, RefusesDestinationsBeforeReadingThePictures) {
  test::writeBytes(at("junk.png"), "not a picture at all");
  test::writeBytes(at("plain-file"), "x");
  fs::create_directory(at("out"));
  // Stands at the name that --at 0.5 gives in out, so the first case is refused for an existing
  // file. The last case names it as picture B, which even --force may not overwrite.
  test::writeBytes(at("out/frame-at-0.5.png"), "x");
  // A folder with a video's name: --force may replace a file, but not this.
  fs::create_directory(at("folder.mkv"));
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string message;
  } cases[] = {
      {{"b.png", "--at", "0.5", "-o", "out"},
       1,
       "'out/frame-at-0.5.png' already exists (use --force to replace it)"},
      {{"b.png", "--at", "0.5", "-o", "plain-file"},
       1,
       "cannot use 'plain-file' as the output folder: it is not a folder"},
      {{"b.png", "--video", "plain-file/clip.mkv"},
       1,
       "cannot use 'plain-file' as the output folder: it is not a folder"},
      {{"b.png", "--at", "0.5", "-o", "plain-file/sub"},
       1,
       "cannot create the output folder 'plain-file/sub': Not a directory"},
      {{"b.png", "--video", "plain-file/sub/clip.mkv"},
       1,
       "cannot create the output folder 'plain-file/sub': Not a directory"},
      {{"b.png", "--video", "folder.mkv", "--force"},
       1,
       "cannot write 'folder.mkv': a folder stands there"},
      {{"out/frame-at-0.5.png", "--at", "0.5", "-o", "out", "--force"},
       2,
       "refusing to write 'out/frame-at-0.5.png': it is the input picture "
       "'out/frame-at-0.5.png'"},
  };
  for (const auto& c : cases) {
    // junk.png is picture A in every case and the case's first argument is picture B, so decoding
    // before the destination check would give a different message.
    std::vector<std::string> arguments = {"junk.png"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun result = run(arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.message;
    // Compared whole, unlike the table of wrong runs above, so these messages must be complete up
    // to the newline.
    EXPECT_EQ(result.standardError, Prefix + c.message + "\n");
  }
}

// A folder that cannot be written, even by root (a read-only mount), is found before the
// pictures are read: the line names the folder, not junk.png, which would fail to decode.
TEST_F(PreviewCli, UnwritableFoldersAreFoundBeforeReadingThePictures) {
  // Must stay alive until the last run. As a local it is destroyed before the fixture's folder_,
  // which contains its mount point.
  const test::SmallFileSystem readOnly(at("rom"), 64 << 10,
                                       test::SmallFileSystem::Access::ReadOnly);
  // Mounting is not possible everywhere, so the test is skipped with the reason instead of failing
  // there.
  if (!readOnly.mounted()) GTEST_SKIP() << readOnly.whyNot();
  test::writeBytes(at("junk.png"), "not a picture at all");
  // An existing folder and a new one inside it fail at different steps, writing and creating, and
  // so have different messages. A video is held to the folder part of its own name.
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--at", "0.5", "-o", "rom"}, "cannot write in 'rom': Read-only file system"},
      {{"--at", "0.5", "-o", "rom/new"},
       "cannot create the output folder 'rom/new': Read-only file system"},
      {{"--video", "rom/clip.mkv"}, "cannot write in 'rom': Read-only file system"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"junk.png", "b.png"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun result = run(arguments);
    EXPECT_EQ(result.exitStatus, 1) << c.message;
    EXPECT_EQ(result.standardError, Prefix + c.message + "\n");
  }
}

// Names as they were typed never split a line or reach the terminal raw: each path on its line
// and each message one line, the bytes that would do otherwise written \xHH.
TEST_F(PreviewCli, NamesAreEscapedInMessagesAndThePathList) {
  // The file's name holds a real newline. Only the printed path is escaped; the check on the disk
  // below uses the name as typed.
  const ToolRun video = run({"--size", "32x24", "--frames", "2", "--video", "a\nb.mkv"});
  ASSERT_EQ(video.exitStatus, 0) << video.standardError;
  EXPECT_EQ(video.standardOutput, "a\\x0ab.mkv\n");
  EXPECT_TRUE(fs::is_regular_file(at("a\nb.mkv")));

  // The name holds a backslash and an escape character. The backslash is itself printed as \x5c,
  // so a printed \x1b can only mean the byte and never four typed characters.
  const ToolRun frames = run({"--size", "32x24", "--at", "0.5", "-o", "out\\\x1b[31m"});
  ASSERT_EQ(frames.exitStatus, 0) << frames.standardError;
  EXPECT_EQ(frames.standardOutput, "out\\x5c\\x1b[31m/frame-at-0.5.png\n");

  // The quote in it's becomes \x27 because the messages put names between single quotes, and a
  // bare one would seem to end the name. The byte \xff is not valid UTF-8 and is written out too.
  const struct {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string message;
  } refused[] = {
      {{"x\x1b[31m.png", "b.png"}, 1, "cannot read 'x\\x1b[31m.png': No such file or directory"},
      {{"--video", "it's\n.avi"},
       2,
       "--video: expected a file name ending in .mp4, .webm, .mkv, .gif, .webp or .apng, not "
       "'it\\x27s\\x0a.avi'"},
      {{"--bogus\x1b"}, 2, "The following argument was not expected: --bogus\\x1b (see --help)"},
      {{"--corner", "\xff\n"}, 2, "--corner: unknown corner '\\xff\\x0a'; use top-left"},
  };
  for (const auto& c : refused) {
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << c.message;
    EXPECT_EQ(result.standardError.rfind(Prefix + c.message, 0), 0u) << result.standardError;
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
        << result.standardError;
    // Searches the whole text, since the check above covers only the start of the line and a raw
    // escape byte could still follow it.
    EXPECT_EQ(result.standardError.find('\x1b'), std::string::npos) << result.standardError;
  }
}

// A video alone puts nothing in -o's folder: a file standing at its default name is no matter.
TEST_F(PreviewCli, AVideoAloneIgnoresWhatStandsAtTheOutputFolder) {
  // Takes the name of the default output folder. A run that prepared that folder would fail here,
  // because the name belongs to a file.
  test::writeBytes(at("preview"), "a file of the person's");
  const ToolRun result = run({"--size", "32x24", "--frames", "2", "--video", "clip.gif"});
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "clip.gif\n");
  EXPECT_EQ(test::fileContents(at("preview")), "a file of the person's");
}

// The files are written, then their list cannot be: a full disk, a reader that has gone (as
// `| head -1` leaves it). The run says so on one line and fails, its files in place and its mark
// gone; SIGPIPE does not kill it.
TEST_F(PreviewCli, APathListThatCannotBePrintedFailsWithOneLine) {
  using Output = test::ToolProcess::Output;
  const struct {
    Output output;
    std::string reason;
  } cases[] = {{Output::Full, "No space left on device"}, {Output::ClosedPipe, "Broken pipe"}};
  for (const auto& c : cases) {
    // Each case gets a folder of its own, named by the enum's number. In a shared one the second
    // run would be refused because the first run's frames already exist.
    const std::string folder = "out-" + std::to_string(static_cast<int>(c.output));
    test::ToolProcess tool({"--size", "32x24", "--frames", "2", "-o", folder}, folder_.path(), {},
                           c.output);
    const ToolRun result = tool.wait();
    EXPECT_EQ(result.exitStatus, 1) << c.reason;
    // The brackets make the text a std::string before Prefix is added; two C strings cannot be
    // joined with a plus.
    EXPECT_EQ(
        result.standardError,
        Prefix +
            ("the files were written, but their paths could not be printed: " + c.reason + "\n"));
    // An exact listing, so it shows both that the frames are there and that nothing else was left
    // beside them.
    EXPECT_EQ(folderEntries(at(folder)),
              (std::vector<std::string>{"frame-0000.png", "frame-0001.png"}));
  }
}

// Only a terminal gets the progress bar; a file or pipe gets nothing on success.
TEST_F(PreviewCli, ShowsProgressOnlyOnATerminal) {
  // Calls runTool directly to choose a terminal for the error stream, which run() does not offer.
  const ToolRun onTerminal = runTool({"--size", "32x24", "--frames", "5", "-o", "tty"},
                                     folder_.path(), test::ErrorStream::Terminal);
  ASSERT_EQ(onTerminal.exitStatus, 0) << onTerminal.standardError;
  // Only two fragments are looked for: the bar must have started, and its count must have reached
  // the last frame. How often it is redrawn in between is left open.
  EXPECT_NE(onTerminal.standardError.find("rendering ["), std::string::npos)
      << onTerminal.standardError;
  EXPECT_NE(onTerminal.standardError.find("5/5"), std::string::npos) << onTerminal.standardError;

  // The same run into another folder, as the frames in tty would make it refuse. Here the error
  // stream must be empty, not just free of the bar.
  const ToolRun toFile = run({"--size", "32x24", "--frames", "5", "-o", "file"});
  ASSERT_EQ(toFile.exitStatus, 0);
  EXPECT_EQ(toFile.standardError, "");
}

}  // namespace
}  // namespace ds::preview
