/*
 * Paints two test pictures pixel by pixel and turns text into filled rectangles. Each picture is
 * built from the back forward: for each pixel later rules replace or tint the colour chosen
 * before, and the letter with its shadow goes over the finished background. The letter is held as
 * line segments in a box one unit high, so one distance test serves every picture size. Measuring
 * and drawing text both go through the same quads in font units, so the two agree at equal scale.
 * No state is kept between calls.
 */
#include "tools/preview/builtin_pictures.h"

#include <stb_easy_font.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ds::preview {
namespace {

struct Quad {
  int x0, y0, x1, y1;  // font units, x1 and y1 exclusive
};

// Lays the text out from the origin, so the quads can be scaled and moved afterwards, and keeps
// two opposite corners of each, rounded to whole font units. An empty text gives no quads.
std::vector<Quad> textQuads(const std::string& text) {
  // stb's font wants a mutable string and about 270 bytes of vertices per character.
  std::string mutableText = text;
  // The extra 64 bytes, one quad of four 16-byte vertices, keep the buffer non-empty for an empty
  // text. stb stops adding quads once the buffer is full, so a smaller one would cut long text
  // short without an error.
  std::vector<char> vertices(mutableText.size() * 320 + 64);
  const int quadCount = stb_easy_font_print(0, 0, mutableText.data(), nullptr, vertices.data(),
                                            static_cast<int>(vertices.size()));
  std::vector<Quad> quads;
  quads.reserve(static_cast<size_t>(quadCount));
  // Each vertex is x, y, z as floats and four colour bytes; vertices 0 and 2 are opposite corners.
  constexpr size_t VertexBytes = 16;
  for (int i = 0; i < quadCount; ++i) {
    float corner0[2], corner2[2];
    const char* quad = vertices.data() + static_cast<size_t>(i) * 4 * VertexBytes;
    // Copied as bytes, since reading a char buffer through a float pointer would break the
    // aliasing rules.
    std::copy_n(reinterpret_cast<const unsigned char*>(quad), sizeof corner0,
                reinterpret_cast<unsigned char*>(corner0));
    std::copy_n(reinterpret_cast<const unsigned char*>(quad + 2 * VertexBytes), sizeof corner2,
                reinterpret_cast<unsigned char*>(corner2));
    quads.push_back(
        {static_cast<int>(std::lround(corner0[0])), static_cast<int>(std::lround(corner0[1])),
         static_cast<int>(std::lround(corner2[0])), static_cast<int>(std::lround(corner2[1]))});
  }
  return quads;
}

// The difference b - a is an int, so falling channels work too: 150 to 40 at 0.5 gives 95.
// Clamping t keeps the result between both ends, so the narrowing cast cannot wrap.
Rgb mix(Rgb from, Rgb to, double t) {
  auto channel = [t](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(std::lround(a + (b - a) * std::clamp(t, 0.0, 1.0)));
  };
  return {channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b)};
}

struct Segment {
  double x0, y0, x1, y1;  // in a box one unit high, y downwards
};

// The two letters as strokes of one width, their bowls as short chords; about 0.7 units wide.
std::vector<Segment> letterStrokes(BuiltinPicture which) {
  if (which == BuiltinPicture::A) {
    return {{0.05, 1.0, 0.37, 0.0}, {0.37, 0.0, 0.69, 1.0}, {0.17, 0.66, 0.57, 0.66}};
  }
  std::vector<Segment> strokes = {
      {0.1, 0.0, 0.1, 1.0}, {0.1, 0.0, 0.4, 0.0}, {0.1, 0.48, 0.42, 0.48}, {0.1, 1.0, 0.44, 1.0}};
  // Bowls: half circles right of the stem, the lower one a little larger.
  const struct {
    double centreX, centreY, radius;
  } bowls[] = {{0.4, 0.24, 0.24}, {0.44, 0.74, 0.26}};
  constexpr double Pi = 3.14159265358979323846;
  constexpr int Chords = 12;
  for (const auto& bowl : bowls) {
    for (int i = 0; i < Chords; ++i) {
      // With y downwards, -Pi/2 is the top of the bowl and Pi/2 its bottom, in 12 steps of 15
      // degrees. The upper bowl thus runs from (0.4, 0) to (0.4, 0.48) and the lower from (0.44,
      // 0.48) to (0.44, 1), meeting the horizontal strokes.
      const double from = -Pi / 2 + Pi * i / Chords, to = -Pi / 2 + Pi * (i + 1) / Chords;
      strokes.push_back(
          {bowl.centreX + bowl.radius * std::cos(from), bowl.centreY + bowl.radius * std::sin(from),
           bowl.centreX + bowl.radius * std::cos(to), bowl.centreY + bowl.radius * std::sin(to)});
    }
  }
  return strokes;
}

// Projects the point onto the segment's line and clamps the position t to the segment, so beyond
// an end the distance is to that end point. Strokes therefore get round ends. A segment of no
// length counts as a point, which avoids dividing by zero.
double distanceToSegment(double x, double y, const Segment& s) {
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
  const double lengthSquared = dx * dx + dy * dy;
  const double t = lengthSquared > 0
                       ? std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / lengthSquared, 0.0, 1.0)
                       : 0.0;
  return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy));
}

// The picture's letter, centred, about half its height, with a drop shadow. Hard-edged on
// purpose: the shrink's dropped rows and columns show best on clean edges.
void drawLetter(Image& image, BuiltinPicture which, Rgb colour,
                const std::function<void()>& checkInterrupt) {
  const std::vector<Segment> strokes = letterStrokes(which);
  const double letterHeight = std::max(8.0, image.height * 0.5);
  const double halfStroke = 0.08;
  const double left = (image.width - 0.74 * letterHeight) / 2;
  const double top = (image.height - letterHeight) / 2;
  const int shadow = std::max(1, static_cast<int>(letterHeight / 30));
  // Tests the pixel's centre, hence the 0.5, after mapping it into the letter's unit box.
  auto inLetter = [&](int x, int y) {
    const double unitX = (x + 0.5 - left) / letterHeight, unitY = (y + 0.5 - top) / letterHeight;
    for (const Segment& stroke : strokes) {
      if (distanceToSegment(unitX, unitY, stroke) <= halfStroke) return true;
    }
    return false;
  };
  // Only the letter's bounding box is scanned, widened by half a stroke, the shadow and a spare
  // pixel, then cut to the picture. For a height of 180 the letter is 90 high from row 45, so
  // scanning starts at row 36.
  const int firstRow = std::max(0, static_cast<int>(top - letterHeight * halfStroke) - 1);
  const int lastRow = std::min(
      image.height - 1, static_cast<int>(top + letterHeight * (1 + halfStroke)) + shadow + 1);
  const int firstColumn = std::max(0, static_cast<int>(left - letterHeight * halfStroke) - 1);
  const int lastColumn =
      std::min(image.width - 1, static_cast<int>(left + letterHeight * 0.85) + shadow + 1);
  for (int y = firstRow; y <= lastRow; ++y) {
    if (checkInterrupt) checkInterrupt();
    for (int x = firstColumn; x <= lastColumn; ++x) {
      // The letter is tested first so that its shadow never covers it.
      if (inLetter(x, y)) {
        image.set(x, y, colour);
      } else if (inLetter(x - shadow, y - shadow)) {
        image.set(x, y, Rgb{20, 20, 20});
      }
    }
  }
}

// Warm picture: rings around the centre and a checked frame of 2 x 2 pixel squares.
Image drawPictureA(int width, int height, const std::function<void()>& checkInterrupt) {
  Image image(width, height);
  const Rgb top{150, 28, 36}, bottom{244, 150, 40}, ring{255, 228, 150};
  const double centreX = (width - 1) / 2.0, centreY = (height - 1) / 2.0;
  const int band = std::max(4, std::min(width, height) / 12);
  for (int y = 0; y < height; ++y) {
    if (checkInterrupt) checkInterrupt();
    // A single row would divide zero by zero, so it takes the top colour.
    const Rgb base = mix(top, bottom, height > 1 ? double(y) / (height - 1) : 0.0);
    for (int x = 0; x < width; ++x) {
      Rgb colour = base;
      const double distance = std::hypot(x - centreX, y - centreY);
      if (std::fmod(distance, 7.0) < 2.0) colour = ring;
      const bool inBand = x < band || y < band || x >= width - band || y >= height - band;
      if (inBand) colour = ((x / 2 + y / 2) % 2 == 0) ? Rgb{250, 250, 250} : Rgb{30, 30, 30};
      image.set(x, y, colour);
    }
  }
  drawLetter(image, BuiltinPicture::A, Rgb{255, 255, 255}, checkInterrupt);
  return image;
}

// Cool picture: diagonal stripes, a grid of one-pixel lines, and a wedge of one-pixel columns
// along the bottom.
Image drawPictureB(int width, int height, const std::function<void()>& checkInterrupt) {
  Image image(width, height);
  const Rgb left{18, 36, 96}, right{24, 150, 150}, stripe{70, 120, 200}, grid{235, 245, 255};
  const int wedge = std::max(4, height / 8);
  for (int y = 0; y < height; ++y) {
    if (checkInterrupt) checkInterrupt();
    for (int x = 0; x < width; ++x) {
      Rgb colour = mix(left, right, width > 1 ? double(x) / (width - 1) : 0.0);
      if ((x + y) % 12 < 4) colour = mix(colour, stripe, 0.6);
      // The order decides what wins: grid lines replace stripes, and the wedge below replaces
      // both.
      if (x % 16 == 0 || y % 16 == 0) colour = grid;
      if (y >= height - wedge) colour = (x % 2 == 0) ? Rgb{255, 220, 60} : Rgb{10, 20, 40};
      image.set(x, y, colour);
    }
  }
  drawLetter(image, BuiltinPicture::B, Rgb{255, 220, 60}, checkInterrupt);
  return image;
}

}  // namespace

Image drawBuiltinPicture(BuiltinPicture which, int width, int height,
                         const std::function<void()>& checkInterrupt) {
  // Any value other than A draws the second picture.
  return which == BuiltinPicture::A ? drawPictureA(width, height, checkInterrupt)
                                    : drawPictureB(width, height, checkInterrupt);
}

// Right and lower edges are measured from the pen position, not from the leftmost quad, so the box
// fits text drawn at that position.
TextBox measureText(const std::string& text, int scale) {
  TextBox box;
  for (const Quad& quad : textQuads(text)) {
    box.width = std::max(box.width, quad.x1 * scale);
    box.height = std::max(box.height, quad.y1 * scale);
  }
  return box;
}

void drawText(Image& image, int x, int y, const std::string& text, Rgb colour, int scale) {
  for (const Quad& quad : textQuads(text)) {
    image.fillRect(x + quad.x0 * scale, y + quad.y0 * scale, (quad.x1 - quad.x0) * scale,
                   (quad.y1 - quad.y0) * scale, colour);
  }
}

}  // namespace ds::preview
