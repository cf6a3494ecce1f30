/*
 * Reads a FEP's crop, binning and thumbnail settings from its register bank and applies them to
 * pictures without computing any pixels up front. Each stage returns a new Picture whose pixel
 * function holds a copy of the one before it, so the work happens when a row is finally read. A
 * crop also keeps the direct pointer into memory; a binned or thumbnail picture has none, and Row
 * then calls the pixel function for each pixel. Channel's Columns and Rows set how much of the
 * result a write channel may take, and Row depends on that limit.
 */
#include "sim/devices/isp/front_end_channel.h"

#include <algorithm>

namespace sim::front_end {
namespace {

constexpr uint32_t kFepBlocks = 0x10000;
constexpr uint32_t kFepStride = 0x4000;
constexpr uint32_t kFepControl = 0x00;
constexpr uint32_t kFepCropOrigin = 0x08;
constexpr uint32_t kFepCropSize = 0x0C;
constexpr uint32_t kThumbnailControl = 0xF8;
constexpr uint32_t kThumbnailInput = 0xFC;
constexpr uint32_t kThumbnailOutput = 0x100;
constexpr uint32_t kCropEnable = base::Bit(1);
constexpr uint32_t kBinning = base::Bit(2) | base::Bit(3);

}  // namespace

Picture Picture::Of(const SensorFrame& frame, uint32_t width, uint32_t lines) {
  Picture picture{.width = width,
                  .height = lines,
                  .bits = frame.mode.bits,
                  .pixel = [frame](uint32_t x, uint32_t y) { return frame.Pixel(x, y); }};
  if (frame.pixels != nullptr) {
    // Shares ownership of the frame's buffer while pointing at its first pixel, so the pixels live
    // as long as any picture or crop made from them. The step between rows is the sensor mode's
    // width, not `width`, which may be narrower.
    picture.rows = std::shared_ptr<const uint16_t>(frame.pixels, frame.pixels->data());
    picture.row_pixels = frame.mode.width;
  }
  return picture;
}

// Neither path checks bounds: the caller keeps y and x0 + out.size() inside the picture.
void Picture::Row(uint32_t y, uint32_t x0, std::span<uint16_t> out) const {
  if (rows != nullptr) {
    std::copy_n(rows.get() + y * row_pixels + x0, out.size(), out.begin());
    return;
  }
  for (uint32_t n = 0; n < out.size(); ++n) {
    out[n] = pixel(x0 + n, y);
  }
}

uint32_t Channel::Columns(const Picture& picture) const {
  // A region width of 0 means the channel's whole width. With width 100, region_x 20, no region
  // width and a picture 80 wide, the end is 80 and 60 columns remain. An origin at or past the end
  // gives 0 rather than an unsigned wrap.
  const uint32_t end =
      std::min({region_width != 0 ? region_x + region_width : width, width, picture.width});
  return end > region_x ? end - region_x : 0;
}

uint32_t Channel::Rows(const Picture& picture) const {
  const uint32_t end =
      std::min({region_height != 0 ? region_y + region_height : height, height, picture.height});
  return end > region_y ? end - region_y : 0;
}

Fep Fep::Read(const RegisterBank& bank, unsigned fep) {
  // FEP 2, for example, has its registers at 0x10000 + 2 * 0x4000 = 0x18000.
  const uint32_t base = kFepBlocks + kFepStride * fep;
  const uint32_t control = bank.Peek(base + kFepControl);
  const uint32_t origin = bank.Peek(base + kFepCropOrigin);
  const uint32_t size = bank.Peek(base + kFepCropSize);
  const uint32_t in = bank.Peek(base + kThumbnailInput);
  const uint32_t out = bank.Peek(base + kThumbnailOutput);
  return {.crop = (control & kCropEnable) != 0,
          .bin = (control & kBinning) == kBinning,
          .thumbnail = (bank.Peek(base + kThumbnailControl) & 1) != 0,
          .crop_x = kLowHalf14.Get(origin),
          .crop_y = kHighHalf14.Get(origin),
          .crop_width = kLowHalf14.Get(size),
          .crop_height = kHighHalf14.Get(size),
          .thumbnail_in_width = kLowHalf14.Get(in),
          .thumbnail_in_height = kHighHalf14.Get(in),
          .thumbnail_width = kLowHalf14.Get(out),
          .thumbnail_height = kHighHalf14.Get(out)};
}

Picture Fep::Cropped(const Picture& picture) const {
  if (!crop) {
    return picture;
  }
  // The origin is clamped first so that the subtractions below cannot wrap. In a picture 100 wide,
  // a crop of 40 at x = 90 is cut to 10, and one at x = 120 comes out empty.
  const uint32_t x = std::min(crop_x, picture.width), y = std::min(crop_y, picture.height);
  Picture cropped{
      .width = std::min(crop_width, picture.width - x),
      .height = std::min(crop_height, picture.height - y),
      .bits = picture.bits,
      .pixel = [picture, x, y](uint32_t px, uint32_t py) { return picture.pixel(x + px, y + py); }};
  if (picture.rows != nullptr) {
    // Points at the window's first pixel; the row step stays that of the source, since the lines
    // in memory are no shorter.
    cropped.rows = std::shared_ptr<const uint16_t>(picture.rows,
                                                   picture.rows.get() + y * picture.row_pixels + x);
    cropped.row_pixels = picture.row_pixels;
  }
  return cropped;
}

Picture Fep::Output(const Picture& picture) const {
  Picture cropped = Cropped(picture);
  if (!bin) {
    return cropped;
  }
  // A site of the binned mosaic keeps its colour: it is the mean of the four sites of that colour
  // in its 4 x 4 block, which lie two apart.
  return {.width = cropped.width / 2,
          .height = cropped.height / 2,
          .bits = cropped.bits,
          .pixel = [cropped](uint32_t x, uint32_t y) {
            // Output columns 0, 1, 2, 3 start at input columns 0, 1, 4, 5, and each is averaged
            // with the column two to its right.
            const uint32_t x0 = 4 * (x / 2) + x % 2, y0 = 4 * (y / 2) + y % 2;
            // Keeps the second site inside the crop when its size is no multiple of 4: at width 6,
            // output column 2 reads columns 4 and 5.
            const uint32_t x1 = std::min(x0 + 2, cropped.width - 1);
            const uint32_t y1 = std::min(y0 + 2, cropped.height - 1);
            const uint32_t sum = cropped.pixel(x0, y0) + cropped.pixel(x1, y0) +
                                 cropped.pixel(x0, y1) + cropped.pixel(x1, y1);
            return static_cast<uint16_t>(sum / 4);
          }};
}

Picture Fep::Thumbnail(const Picture& cropped) const {
  const uint32_t in_width = std::min(thumbnail_in_width, cropped.width);
  const uint32_t in_height = std::min(thumbnail_in_height, cropped.height);
  // An output larger than its input would average empty boxes: it is cut to the input.
  const uint32_t width = std::min(thumbnail_width, in_width);
  const uint32_t height = std::min(thumbnail_height, in_height);
  return {.width = width,
          .height = height,
          .bits = cropped.bits,
          .pixel = [cropped, in_width, in_height, width, height](uint32_t x, uint32_t y) {
            // Box edges are rounded down, and one box's end is the next one's start, so boxes
            // neither overlap nor leave gaps: 10 columns into 4 gives edges 0, 2, 5, 7, 10. As the
            // output is no larger than the input, each box holds at least one pixel and the
            // division below never has a zero divisor.
            const uint64_t x0 = uint64_t{x} * in_width / width;
            const uint64_t x1 = uint64_t{x + 1} * in_width / width;
            const uint64_t y0 = uint64_t{y} * in_height / height;
            const uint64_t y1 = uint64_t{y + 1} * in_height / height;
            uint64_t sum = 0;
            for (uint64_t py = y0; py < y1; ++py) {
              for (uint64_t px = x0; px < x1; ++px) {
                sum += cropped.pixel(static_cast<uint32_t>(px), static_cast<uint32_t>(py));
              }
            }
            return static_cast<uint16_t>(sum / ((x1 - x0) * (y1 - y0)));
          }};
}

}  // namespace sim::front_end
