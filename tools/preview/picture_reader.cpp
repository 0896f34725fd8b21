#include "tools/preview/picture_reader.h"

#include <fcntl.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "tools/preview/tool_error.h"

namespace ds::preview {
namespace fs = std::filesystem;
namespace {

// Read in pieces, so that a stop is noticed while a large file comes in.
constexpr size_t ReadChunkBytes = size_t{16} << 20;
constexpr uint8_t Opaque = 255;
constexpr const char* FormatsRead = "PNG, JPEG, BMP, GIF, TGA, PSD, PNM, HDR or PIC";

bool startsWith(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

uint32_t bigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

constexpr std::string_view PngSignature{"\x89PNG\r\n\x1a\n", 8};

// The format the first bytes announce, for messages; empty when none the tool knows.
std::string formatName(std::span<const uint8_t> bytes) {
  if (startsWith(bytes, PngSignature)) return "PNG";
  if (startsWith(bytes, "\xff\xd8")) return "JPEG";
  if (startsWith(bytes, "GIF8")) return "GIF";
  if (startsWith(bytes, "BM")) return "BMP";
  if (startsWith(bytes, "8BPS")) return "PSD";
  if (startsWith(bytes, "#?RADIANCE") || startsWith(bytes, "#?RGBE")) return "HDR";
  return "";
}

struct PngFacts {
  uint32_t width = 0, height = 0;
  bool animated = false;
  bool complete = false;  // its chunks run to IEND inside the file
};

// The size from a PNG's header, whether it is animated (an acTL chunk before the first IDAT)
// and whether it is whole, read directly: stb_image gives up on a huge size and its reason is
// then lost among the other formats it tries, and its reason for a short file is a code.
std::optional<PngFacts> pngFacts(std::span<const uint8_t> bytes) {
  constexpr size_t ChunkHeader = 8, ChunkCrc = 4, IhdrEnd = 24;
  if (!startsWith(bytes, PngSignature) || bytes.size() < IhdrEnd) return std::nullopt;
  PngFacts facts;
  facts.width = bigEndian32(&bytes[16]);
  facts.height = bigEndian32(&bytes[20]);
  bool seenData = false;
  for (uint64_t at = PngSignature.size(); at + ChunkHeader <= bytes.size();) {
    const uint32_t length = bigEndian32(&bytes[at]);
    const std::string_view type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    const uint64_t end = at + ChunkHeader + length + ChunkCrc;
    if (end > bytes.size()) break;
    if (type == "acTL" && !seenData) facts.animated = true;
    if (type == "IDAT") seenData = true;
    if (type == "IEND") {
      facts.complete = true;
      break;
    }
    at = end;
  }
  return facts;
}

std::string decodeFailure(const std::string& name, std::span<const uint8_t> bytes) {
  const std::string format = formatName(bytes);
  const char* given = stbi_failure_reason();
  const std::string reason = given != nullptr ? given : "damaged or unsupported";
  if (format.empty() || reason == "unknown image type") {
    return "cannot decode " + quotedName(name) + ": not a picture the tool reads (expected " +
           FormatsRead + ")";
  }
  const std::optional<PngFacts> png = pngFacts(bytes);
  if (reason == "outofdata" || (png && !png->complete)) {
    return "cannot decode " + quotedName(name) + ": the " + format +
           " picture ends too soon (a cut-short file?)";
  }
  return "cannot decode " + quotedName(name) + ": a damaged or unsupported " + format +
         " picture (stb_image: " + reason + ")";
}

// Sides as the headers give them: for a top-down BMP stbi_info gives the negative height its
// header holds (the decoder itself turns such rows the right way up).
void checkSize(const std::string& name, int64_t signedWidth, int64_t signedHeight) {
  const uint64_t width = static_cast<uint64_t>(signedWidth < 0 ? -signedWidth : signedWidth);
  const uint64_t height = static_cast<uint64_t>(signedHeight < 0 ? -signedHeight : signedHeight);
  if (width == 0 || height == 0) {
    throw ToolError(ExitFailure, "cannot use " + quotedName(name) + ": it has no pixels (it is " +
                                     std::to_string(width) + "x" + std::to_string(height) + ")");
  }
  if (width > MaxPictureSide || height > MaxPictureSide) {
    throw ToolError(ExitFailure, "cannot use " + quotedName(name) + ": it is " +
                                     std::to_string(width) + "x" + std::to_string(height) +
                                     " pixels, too large (at most " +
                                     std::to_string(MaxPictureSide) + " either way)");
  }
}

// Refuses anything but a regular file, naming what it is.
void checkRegularFile(const std::string& name, const struct stat& status) {
  if (S_ISREG(status.st_mode)) return;
  if (S_ISDIR(status.st_mode)) {
    throw ToolError(ExitFailure,
                    "cannot read " + quotedName(name) + ": it is a folder, not a picture");
  }
  const char* kind = S_ISCHR(status.st_mode)    ? "a character device"
                     : S_ISBLK(status.st_mode)  ? "a block device"
                     : S_ISFIFO(status.st_mode) ? "a pipe"
                     : S_ISSOCK(status.st_mode) ? "a socket"
                                                : "not a regular file";
  throw ToolError(ExitFailure,
                  "cannot read " + quotedName(name) + ": it is " + kind + ", not a picture file");
}

// Reads the whole of a regular file; refuses anything else before reading a byte of it.
std::vector<uint8_t> readPictureFile(const fs::path& path,
                                     const std::function<void()>& checkInterrupt) {
  const std::string name = path.string();
  // Looked at before it is opened: a socket cannot be opened at all (ENXIO, a puzzling
  // message), and opening a device may do something (rewind a tape, take a terminal).
  struct stat status;
  if (stat(path.c_str(), &status) == 0) checkRegularFile(name, status);
  // O_NONBLOCK: should a FIFO take the file's place meanwhile, opening it with no writer
  // would wait for ever; it is refused below anyway.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    throw ToolError(ExitFailure, "cannot read " + quotedName(name) + ": " + systemMessage(errno));
  }
  const std::unique_ptr<const int, void (*)(const int*)> closer(
      &descriptor, [](const int* open) { close(*open); });
  if (fstat(descriptor, &status) != 0) {
    throw ToolError(ExitFailure, "cannot read " + quotedName(name) + ": " + systemMessage(errno));
  }
  checkRegularFile(name, status);
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  if (size == 0)
    throw ToolError(ExitFailure, "cannot decode " + quotedName(name) + ": the file is empty");
  if (size > MaxPictureFileBytes) {
    throw ToolError(ExitFailure, "cannot read " + quotedName(name) + ": it is " +
                                     std::to_string(size) +
                                     " bytes, larger than any picture the tool reads (at most " +
                                     std::to_string(MaxPictureFileBytes) + ")");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  while (done < bytes.size()) {
    if (checkInterrupt) checkInterrupt();
    const ssize_t count =
        read(descriptor, bytes.data() + done, std::min(ReadChunkBytes, bytes.size() - done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      throw ToolError(ExitFailure, "cannot read " + quotedName(name) + ": " + systemMessage(errno));
    }
    if (count == 0) break;  // the file shrank while being read: decode what is there
    done += static_cast<size_t>(count);
  }
  bytes.resize(done);
  return bytes;
}

struct TiffReader {
  std::span<const uint8_t> bytes;
  bool littleEndian = true;
  bool fits(size_t at, size_t count) const {
    return at <= bytes.size() && count <= bytes.size() - at;
  }
  uint32_t get(size_t at, int count) const {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      const uint32_t byte = bytes[at + static_cast<size_t>(littleEndian ? i : count - 1 - i)];
      value |= byte << (8 * i);
    }
    return value;
  }
};

// The Orientation tag (0x0112) of the first image directory of a TIFF block.
int tiffOrientation(std::span<const uint8_t> tiff) {
  constexpr uint32_t OrientationTag = 0x0112;
  constexpr size_t HeaderBytes = 8, EntryBytes = 12, CountBytes = 2;
  TiffReader reader{tiff};
  if (startsWith(tiff, "II*\0")) {
    reader.littleEndian = true;
  } else if (startsWith(tiff, std::string_view("MM\0*", 4))) {
    reader.littleEndian = false;
  } else {
    return 1;
  }
  if (!reader.fits(0, HeaderBytes)) return 1;
  const size_t directory = reader.get(4, 4);
  if (!reader.fits(directory, CountBytes)) return 1;
  const uint32_t entries = reader.get(directory, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = directory + CountBytes + size_t{i} * EntryBytes;
    if (!reader.fits(entry, EntryBytes)) return 1;
    if (reader.get(entry, 2) == OrientationTag) {
      const uint32_t value = reader.get(entry + 8, 2);  // a SHORT, stored in the value field
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

bool turnsAQuarter(int exifOrientation) { return exifOrientation >= 5 && exifOrientation <= 8; }

// What orientImage does for each orientation, as the picture is seen.
const char* orientationText(int exifOrientation) {
  switch (exifOrientation) {
    case 2:
      return "mirrored left to right";
    case 3:
      return "turned half a turn";
    case 4:
      return "mirrored top to bottom";
    case 5:
      return "mirrored along its top-left to bottom-right diagonal";
    case 6:
      return "turned a quarter turn clockwise";
    case 7:
      return "mirrored along its top-right to bottom-left diagonal";
    case 8:
      return "turned a quarter turn anticlockwise";
    default:
      return "as stored";
  }
}

}  // namespace

int jpegOrientation(std::span<const uint8_t> jpeg) {
  constexpr uint8_t MarkerStart = 0xFF, App1 = 0xE1, StartOfScan = 0xDA;
  constexpr std::string_view ExifHeader{"Exif\0\0", 6};
  if (!startsWith(jpeg, "\xff\xd8")) return 1;
  size_t at = 2;
  // Segments up to the first scan: the EXIF block comes early.
  while (at + 4 <= jpeg.size() && jpeg[at] == MarkerStart) {
    const uint8_t marker = jpeg[at + 1];
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (marker == StartOfScan || length < 2) break;
    const size_t bodyStart = at + 4, bodyEnd = std::min(jpeg.size(), at + 2 + length);
    if (marker == App1 && bodyStart <= bodyEnd) {
      const std::span<const uint8_t> body = jpeg.subspan(bodyStart, bodyEnd - bodyStart);
      if (startsWith(body, ExifHeader)) return tiffOrientation(body.subspan(ExifHeader.size()));
    }
    at += 2 + length;
  }
  return 1;
}

int gifFrameCount(std::span<const uint8_t> gif) {
  constexpr uint8_t Extension = 0x21, ImageDescriptor = 0x2C, Trailer = 0x3B;
  constexpr uint8_t HasColourTable = 0x80, ColourTableSizeBits = 0x07;
  constexpr size_t HeaderBytes = 13, DescriptorBytes = 10;
  if (!startsWith(gif, "GIF8") || gif.size() < HeaderBytes) return 0;
  const auto colourTableBytes = [](uint8_t flags) {
    return (flags & HasColourTable) ? size_t{3} << ((flags & ColourTableSizeBits) + 1) : 0;
  };
  size_t at = HeaderBytes + colourTableBytes(gif[10]);
  // Data sub-blocks: a length byte and that many bytes, until a zero length.
  const auto skipBlocks = [&gif](size_t from) {
    while (from < gif.size() && gif[from] != 0) from += size_t{gif[from]} + 1;
    return from + 1;
  };
  int frames = 0;
  while (at < gif.size()) {
    const uint8_t kind = gif[at];
    if (kind == Extension) {
      at = skipBlocks(at + 2);
    } else if (kind == ImageDescriptor) {
      if (at + DescriptorBytes > gif.size()) break;
      ++frames;
      at += DescriptorBytes + colourTableBytes(gif[at + 9]);
      at = skipBlocks(at + 1);  // after the LZW code size
    } else {
      (void)Trailer;  // the end, or bytes the tool does not know: count no further
      break;
    }
  }
  return frames;
}

Image orientImage(const Image& stored, int exifOrientation,
                  const std::function<void()>& checkInterrupt) {
  if (exifOrientation <= 1 || exifOrientation > 8) return stored;
  const int w = stored.width, h = stored.height;
  const bool swaps = turnsAQuarter(exifOrientation);
  Image upright(swaps ? h : w, swaps ? w : h);
  for (int y = 0; y < upright.height; ++y) {
    if ((y & 0xFF) == 0 && checkInterrupt) checkInterrupt();
    for (int x = 0; x < upright.width; ++x) {
      int sx = x, sy = y;
      switch (exifOrientation) {
        case 2:
          sx = w - 1 - x;
          break;  // mirrored left to right
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;  // upside down
        case 4:
          sy = h - 1 - y;
          break;  // mirrored top to bottom
        case 5:
          sx = y;
          sy = x;
          break;  // mirrored along the diagonal
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;  // stored a quarter turn anticlockwise
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;  // mirrored along the other diagonal
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;  // stored a quarter turn clockwise
        default:
          break;
      }
      upright.set(x, y, stored.at(sx, sy));
    }
  }
  return upright;
}

Picture decodePicture(std::span<const uint8_t> bytes, const std::string& name,
                      const std::function<void()>& checkInterrupt) {
  if (bytes.empty())
    throw ToolError(ExitFailure, "cannot decode " + quotedName(name) + ": the file is empty");
  if (bytes.size() > MaxPictureFileBytes) {
    throw ToolError(ExitFailure, "cannot decode " + quotedName(name) + ": the file is too large");
  }
  Picture picture;
  const std::optional<PngFacts> png = pngFacts(bytes);
  if (png) checkSize(name, png->width, png->height);
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // The size first, so that a huge picture is refused before it is decoded.
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    throw ToolError(ExitFailure, decodeFailure(name, bytes));
  }
  checkSize(name, width, height);
  const bool hasAlpha = channels == 2 || channels == 4;
  const int wanted = hasAlpha ? 4 : 3;
  std::unique_ptr<stbi_uc, void (*)(void*)> decoded(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, wanted),
      stbi_image_free);
  if (!decoded) throw ToolError(ExitFailure, decodeFailure(name, bytes));
  checkSize(name, width, height);  // the decoder's own sides, should they differ
  if (checkInterrupt) checkInterrupt();

  Image& image = picture.image;
  image = Image(width, height);
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const stbi_uc* source = decoded.get();
  if (!hasAlpha) {
    std::memcpy(image.pixels.data(), source, pixels * 3);
  } else {
    bool transparent = false;
    const size_t rowPixels = static_cast<size_t>(width);
    for (size_t rowStart = 0; rowStart < pixels; rowStart += rowPixels) {
      if (checkInterrupt) checkInterrupt();
      for (size_t i = rowStart; i < rowStart + rowPixels; ++i) {
        const uint32_t alpha = source[4 * i + 3];
        transparent |= alpha != Opaque;
        for (size_t c = 0; c < 3; ++c) {
          // Over black: each channel times its opacity, rounded.
          image.pixels[3 * i + c] =
              static_cast<uint8_t>((source[4 * i + c] * alpha + Opaque / 2) / Opaque);
        }
      }
    }
    if (transparent) {
      picture.notes.push_back(quotedName(name) +
                              " has transparent pixels: they are shown over black");
    }
  }
  if (png && png->animated) {
    picture.notes.push_back(quotedName(name) + " is an animated PNG: its still picture is used");
  }
  if (const int frames = gifFrameCount(bytes); frames > 1) {
    picture.notes.push_back(quotedName(name) + " is an animation of " + std::to_string(frames) +
                            " frames: the first is used");
  }
  if (const int orientation = jpegOrientation(bytes); orientation != 1) {
    image = orientImage(image, orientation, checkInterrupt);
    picture.exifOrientation = orientation;
    std::string note = quotedName(name) + " has the EXIF orientation " +
                       std::to_string(orientation) + ": it is shown " +
                       orientationText(orientation);
    if (turnsAQuarter(orientation)) {
      note += ", " + std::to_string(image.width) + "x" + std::to_string(image.height) +
              " (stored " + std::to_string(width) + "x" + std::to_string(height) + ")";
    }
    picture.notes.push_back(note);
  }
  return picture;
}

std::string pictureSizeText(const Picture& picture) {
  const Image& image = picture.image;
  std::string text = std::to_string(image.width) + "x" + std::to_string(image.height);
  if (turnsAQuarter(picture.exifOrientation)) {
    text += " after its EXIF orientation (stored " + std::to_string(image.height) + "x" +
            std::to_string(image.width) + ")";
  }
  return text;
}

Picture readPicture(const fs::path& path, const std::function<void()>& checkInterrupt) {
  const std::vector<uint8_t> bytes = readPictureFile(path, checkInterrupt);
  return decodePicture(bytes, path.string(), checkInterrupt);
}

}  // namespace ds::preview
