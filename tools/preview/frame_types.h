// Pictures as people see them and frames as a Windows host hands them to the effect.
//
// An `Image` is what image files hold: rows from the top, R, G, B bytes, no padding. A `Frame`
// is a 24-bit device-independent bitmap: rows from the bottom of the picture (row 0 at the
// lowest address), B, G, R bytes, each row padded to a multiple of four bytes. The effect names
// its corners in memory order, so holding the frames exactly as a host does makes the preview
// show what the host would show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ds::preview {

// Larger pictures would make frames (and contact sheets of them) of gigabytes.
inline constexpr int MaxPictureSide = 16384;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // height rows of 3 * width bytes, top row first, R G B

  Image() = default;
  Image(int imageWidth, int imageHeight, Rgb fill = {});

  Rgb at(int x, int y) const;
  void set(int x, int y, Rgb colour);
  // Clipped to the picture.
  void fillRect(int x, int y, int rectWidth, int rectHeight, Rgb colour);
  // Copies `from` with its top-left corner at (x, y), clipped to this picture.
  void paste(const Image& from, int x, int y);
};

class Frame {
 public:
  Frame() = default;
  Frame(int frameWidth, int frameHeight);  // every byte zero, fill bytes included

  // Both conversions call `checkInterrupt`, when given, between rows: it throws to stop them.
  static Frame fromImage(const Image& image, const std::function<void()>& checkInterrupt = {});
  Image toImage(const std::function<void()>& checkInterrupt = {}) const;

  int width() const { return width_; }
  int height() const { return height_; }
  size_t rowPitch() const { return rowPitch_; }  // bytes
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  int width_ = 0;
  int height_ = 0;
  size_t rowPitch_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace ds::preview
