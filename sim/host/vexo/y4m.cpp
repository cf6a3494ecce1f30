/*
 * Turns YUV4MPEG2 bytes into planar pictures, or paints synthetic ones in the same layout. Parsing
 * moves one cursor, `at`, over the bytes: the header line first, then a FRAME line and a fixed run
 * of raw bytes for each picture. The size must be read and checked before the first picture,
 * because FrameBytes() derives each picture's length from it.
 */
#include "sim/host/vexo/y4m.h"

#include <charconv>
#include <string_view>

#include "sim/core/error.h"
#include "sim/core/files.h"

namespace sim {
namespace {

constexpr std::string_view kSignature = "YUV4MPEG2";
constexpr std::string_view kFrameMark = "FRAME";

bool ParseNumber(std::string_view text, uint32_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character that is no digit, so the end is compared too:
  // "30x" is refused. Empty or overflowing text sets the error.
  return error == std::errc() && end == text.data() + text.size();
}

/// The line from `at`, without its newline; `at` moves past it.
std::string_view Line(const std::vector<uint8_t>& bytes, size_t& at, const std::string& name) {
  const size_t start = at;
  while (at < bytes.size() && bytes[at] != '\n') {
    ++at;
  }
  if (at == bytes.size()) {
    Fail("{}: a header line has no end", name);
  }
  // `at++` yields the newline's own position, so the length leaves the newline out while the
  // cursor lands behind it.
  return {reinterpret_cast<const char*>(bytes.data()) + start, at++ - start};
}

}  // namespace

Video ParseY4m(const std::vector<uint8_t>& bytes, const std::string& name) {
  size_t at = 0;
  const std::string_view header = Line(bytes, at, name);
  if (!header.starts_with(kSignature)) {
    Fail("{}: not a YUV4MPEG2 file", name);
  }
  Video video;
  // `start` rests on the space before a tag. In "YUV4MPEG2 W640 H480" it is 9 and `end` is 14,
  // which gives "W640"; doubled spaces give an empty tag.
  for (size_t start = kSignature.size(); start < header.size();) {
    const size_t end = std::min(header.find(' ', start + 1), header.size());
    const std::string_view tag = header.substr(start + 1, end - start - 1);
    start = end;
    if (tag.empty()) {
      continue;
    }
    const std::string_view value = tag.substr(1);
    switch (tag[0]) {
      case 'W':
        if (!ParseNumber(value, video.width)) {
          Fail("{}: the width '{}' is no number", name, value);
        }
        break;
      case 'H':
        if (!ParseNumber(value, video.height)) {
          Fail("{}: the height '{}' is no number", name, value);
        }
        break;
      case 'F': {
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos ||
            !ParseNumber(value.substr(0, colon), video.rateNumerator) ||
            !ParseNumber(value.substr(colon + 1), video.rateDenominator) ||
            video.rateNumerator == 0 || video.rateDenominator == 0) {
          Fail("{}: the frame rate '{}' is not a fraction", name, value);
        }
        break;
      }
      case 'I':
        if (value != "p" && value != "?") {
          Fail("{}: only progressive video is taken, not interlacing '{}'", name, value);
        }
        break;
      case 'C':
        // The 8-bit 4:2:0 spaces differ only in where chroma is sited.
        if (value != "420" && value != "420jpeg" && value != "420mpeg2" && value != "420paldv") {
          Fail("{}: only 8-bit 4:2:0 is taken, not colour space '{}'", name, value);
        }
        break;
      default:
        break;  // aspect ratio and the like do not matter here
    }
  }
  if (video.width == 0 || video.height == 0) {
    Fail("{}: the header gives no size", name);
  }
  // Chroma is halved both ways, so an odd side would not split evenly.
  if (video.width % 2 != 0 || video.height % 2 != 0 || video.width < kMinVideoWidth ||
      video.height < kMinVideoHeight || video.width > kMaxVideoWidth ||
      video.height > kMaxVideoHeight) {
    Fail("{}: {}x{} is not an even size from {}x{} to {}x{}", name, video.width, video.height,
         kMinVideoWidth, kMinVideoHeight, kMaxVideoWidth, kMaxVideoHeight);
  }
  while (at < bytes.size()) {
    const std::string_view mark = Line(bytes, at, name);
    // Only the beginning is compared, so parameters after FRAME are accepted and ignored.
    if (!mark.starts_with(kFrameMark)) {
      Fail("{}: frame {} does not start with FRAME", name, video.frames.size());
    }
    if (bytes.size() - at < video.FrameBytes()) {
      Fail("{}: frame {} is cut short", name, video.frames.size());
    }
    video.frames.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                              bytes.begin() + static_cast<ptrdiff_t>(at + video.FrameBytes()));
    at += video.FrameBytes();
  }
  if (video.frames.empty()) {
    Fail("{}: there are no frames", name);
  }
  return video;
}

Video ReadY4m(const std::string& path) { return ParseY4m(ReadFile(path), path); }

Video MovingPattern(uint32_t width, uint32_t height, uint32_t frames) {
  Video video{width, height, 30, 1, {}};
  for (uint32_t frame = 0; frame < frames; ++frame) {
    std::vector<uint8_t>& bytes = video.frames.emplace_back(video.FrameBytes());
    uint8_t* plane = bytes.data();
    for (uint32_t p = 0; p < 3; ++p) {
      const uint32_t shift = p == 0 ? 0 : 1;
      const uint32_t w = width >> shift, h = height >> shift;
      // The remainder is taken before the shift, in luma units, so the planes stay aligned. At
      // width 192, frame 7 gives 168 % 144 = 24 in luma and 12 in chroma.
      const uint32_t square = (24 * frame) % std::max(1u, width - 48) >> shift;
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          const bool inSquare = x >= square && x < square + (48u >> shift) && y >= (32u >> shift) &&
                                y < (80u >> shift);
          // Rows are scaled back to luma units; the band climbs four luma rows a frame and repeats
          // every 128.
          const bool inBand = ((y << shift) + 4 * frame) % 128 < 16;
          // The square covers the band where they meet, and the gradient wraps at 256.
          plane[y * w + x] = inSquare ? static_cast<uint8_t>(235 - 60 * p)
                             : inBand ? static_cast<uint8_t>(40 + 30 * p)
                                      : static_cast<uint8_t>((x * 2 + y * 3 + 50 * p) & 0xFF);
        }
      }
      plane += w * h;
    }
  }
  return video;
}

void ChangeScene(Video& video, size_t first) {
  const size_t luma = size_t{video.width} * video.height;
  for (size_t i = first; i < video.frames.size(); ++i) {
    for (size_t k = 0; k < luma; ++k) {
      // Only luma changes. Halving keeps the inverted value at 128 or more, and the ripple adds 0
      // to 54; sums over 255 wrap, so an old 0 with k % 7 = 6 gives 309, stored as 53.
      video.frames[i][k] = static_cast<uint8_t>(255 - video.frames[i][k] / 2 + (k % 7) * 9);
    }
  }
}

}  // namespace sim
