/*
 * Writes and reads RGBA pictures through libpng and reports failures as text. The public functions
 * own the FILE, the row pointers and the error string, and lend them to a helper that talks to
 * libpng. An error inside libpng reaches storeError, which fills that string and jumps back to the
 * helper's setjmp; the helper then destroys libpng's structs and returns false, and the caller
 * puts the path before the message.
 */
#include "tests/melt/png_files.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <memory>

namespace ds::test {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp, which must not cross a C++ destructor: the routines that call
// it keep only plain locals, and what they fill is owned by their callers.
void storeError(png_structp png, png_const_charp message) {
  // The pointer is the &error given when the struct was created. The text is copied before the
  // jump, and this handler must not return to libpng.
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  *error = message;
  std::longjmp(png_jmpbuf(png), 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

bool writeRows(std::FILE* file, const RgbaPicture& picture, png_bytep* rows, std::string& error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, storeError, ignoreWarning);
  if (png == nullptr) {
    error = "png_create_write_struct failed";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 on the direct call and non-zero when storeError jumps here, so one block cleans
  // up after both failures. With a null info the error is still empty and gets the fixed text.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error.empty()) error = "png_create_info_struct failed";
    return false;
  }
  png_init_io(png, file);
  // Small test pictures: speed matters more than size.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Only lends the row pointers: they stay the caller's and must outlive png_write_png, which
  // reads the pixels through them.
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool readRows(std::FILE* file, RgbaPicture& picture, std::vector<png_bytep>& rows,
              std::string& error) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, storeError, ignoreWarning);
  if (png == nullptr) {
    error = "png_create_read_struct failed";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error.empty()) error = "png_create_info_struct failed";
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  // Checked before any buffer is sized from the header. A side of 65536 still passes, 65537 does
  // not.
  if (bitDepth != 8 || colourType != PNG_COLOR_TYPE_RGBA || interlace != PNG_INTERLACE_NONE ||
      width == 0 || height == 0 || width > 1u << 16 || height > 1u << 16) {
    char description[160];
    std::snprintf(description, sizeof description,
                  "not a plain 8-bit RGBA picture: %ux%u, bit depth %d, colour type %d, "
                  "interlace %d",
                  static_cast<unsigned>(width), static_cast<unsigned>(height), bitDepth, colourType,
                  interlace);
    error = description;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  picture.pixels.resize(size_t{width} * height * 4);
  rows.resize(height);
  // Taken after pixels has its final size, since a later resize could move the bytes. With a width
  // of 3, row 2 starts at byte 2 * 3 * 4 = 24.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = &picture.pixels[size_t{y} * width * 4];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::string writeRgbaPng(const std::filesystem::path& path, const RgbaPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() != size_t(picture.width) * size_t(picture.height) * 4) {
    return "picture of inconsistent size";
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return "cannot create " + path.string();
  std::vector<png_bytep> rows(static_cast<size_t>(picture.height));
  for (size_t y = 0; y < rows.size(); ++y) {
    rows[y] = const_cast<png_bytep>(&picture.pixels[y * size_t(picture.width) * 4]);
  }
  std::string error;
  if (!writeRows(file.get(), picture, rows.data(), error)) return path.string() + ": " + error;
  // Buffered bytes may be written only on closing, so a full disk can first show here. release()
  // gives up ownership, or FileCloser would close the file again.
  if (std::fclose(file.release()) != 0) return "cannot finish " + path.string();
  return {};
}

std::string readRgbaPng(const std::filesystem::path& path, RgbaPicture& picture) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return "cannot open " + path.string();
  std::vector<png_bytep> rows;
  std::string error;
  if (!readRows(file.get(), picture, rows, error)) return path.string() + ": " + error;
  return {};
}

}  // namespace ds::test
