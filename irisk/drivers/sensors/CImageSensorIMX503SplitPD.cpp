// The IMX503's split phase detection: the luminance window and the stream's geometry and size,
// the split line length, switching the stream and its luminance output, and the integration time
// that the longer line costs.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "base/address.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorIMX503.h"
#include "irisk/drivers/sensors/CImageSensorIMX503Tables.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Keeps one luminance window and the values derived from it in splitConfig, and turns them into
// register writes. SplitPDCropSet and StreamInfoSet pass a requested window to SplitPDCfgUpdate,
// which aligns it, has GetSplitPDSize work out the stream's bytes and raises windowChanged when
// the corners moved. Nothing reaches the sensor on that path: SplitPDEnable later copies a mode's
// list into working, patches in the values from splitConfig, queues it and clears windowChanged.
// SplitPDLineLenSet must have filled splitLineLength before SplitPDEnable, SplitPDLineTimeUpdate
// or GetCITLossForSPD use it.
constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr uint16_t kLumaOutput = 0x0254;
constexpr uint16_t kPixelFormat = 0x0255;
// First of eight byte registers: x0, y0, x1 and y1 in that order, each high byte first.
constexpr uint16_t kWindowFirst = 0x0258;
constexpr uint16_t kScale = 0x02A4;
constexpr uint16_t kInterleave = 0x05B2;
constexpr uint16_t kSensorFlag = 0xD60E;

/// The pieces appended to the working list: {register, value} words.
constexpr uint16_t kOnTail[] = {0x0254, 0x00, 0x0169, 0x01};
// Must stay the size of kOnTail, because SplitPDEnable copies either one with sizeof kOnTail.
constexpr uint16_t kOffTail[] = {0x0254, 0x03, 0x0169, 0x00};
// Each value here is a placeholder that SplitPDEnable overwrites from splitConfig before queuing.
// The window shown runs from 0, 0 to 0x107F, 0x0C67, that is 4223, 3175.
constexpr uint16_t kLumaBlock[] = {0x05B2, 0x0C, 0x05B3, 0x80, 0x02A4, 0x02, 0x02A5, 0x02,
                                   0x0258, 0x00, 0x0259, 0x00, 0x025A, 0x00, 0x025B, 0x00,
                                   0x025C, 0x10, 0x025D, 0x7F, 0x025E, 0x0C, 0x025F, 0x67};

}  // namespace

// Rows the window may cover: the record's height, halved when SIFR is on, so 6336 becomes 3168.
uint32_t CImageSensorIMX503::SplitPDHeight(const sCImageSensorConfig& record, uint32_t mode) {
  return uint32_t{record.height} >> (IsSifrOnGet(mode) != 0 ? 1 : 0);
}

int CImageSensorIMX503::ConfigSplitPDSupported(uint32_t mode) {
  return WithoutSplitPD(mode) ? 0 : 1;
}

// Hands out the live struct, not a copy, so later window and size updates show through the
// address.
uint64_t CImageSensorIMX503::GetSplitPDConfig() { return base::ToAddress(&splitConfig); }

// Aligns inwards, so a window it accepts never reaches outside the one asked for. Returns the
// stream's bytes, 0 without split detection.
uint32_t CImageSensorIMX503::SplitPDCfgUpdate(uint32_t mode, uint16_t x, uint16_t y, uint16_t width,
                                              uint16_t height) {
  if (WithoutSplitPD(mode)) {
    splitConfig.supported = 0;
    return 0;
  }
  const sCImageSensorConfig* record = ConfigGet(mode);
  const bool binned = record != nullptr && record->binH != 0;
  const uint32_t a = binned ? 8 : 16;
  splitConfig.scale = binned ? 0x0101 : 0x0202;
  // A window narrower than one step or shorter than two rows has no luminance row: the window in
  // force stays, rather than one whose far corner wrapped below its near one.
  if (width >= a && height >= 2) {
    // With a = 16, x = 10 and width = 100, x0 rounds up to 16 and x1 is 94 | 15 = 95. At x = 1 and
    // width = 16 they cross, 16 and 15, and GetSplitPDSize counts that as no columns.
    splitConfig.x0 = (x + a - 1) & ~(a - 1);
    splitConfig.x1 = (uint32_t{x} + width - a) | (a - 1);
    // Rows go in pairs from an even first to an odd last: y = 3 and height = 10 give 4 to 11.
    splitConfig.y0 = (y & 1) != 0 ? y + 1u : y;
    const uint32_t last = uint32_t{y} + height - 1;
    splitConfig.y1 = (last & 1) == 0 ? last - 1 : last;
  }
  const uint32_t size = GetSplitPDSize(mode, false);
  splitConfig.supported = 1;
  const uint32_t window[4] = {splitConfig.x0, splitConfig.y0, splitConfig.x1, splitConfig.y1};
  if (!std::equal(std::begin(window), std::end(window), std::begin(lastWindow))) {
    std::copy(std::begin(window), std::end(window), std::begin(lastWindow));
    windowChanged = 1;
  }
  return size;
}

// Works from splitConfig and stores the results back there, among them the interleaveRate that
// SplitPDEnable sends. A 4224 by 3176 window at scale 0x0202 in 12 bits has 4224 / 8 = 528 samples
// on 1588 lines, 792 bytes a line padded to 832, and 2 * 832 * 1588 = 2642432 bytes interleaved.
uint32_t CImageSensorIMX503::GetSplitPDSize(uint32_t mode, bool verbose) {
  if (WithoutSplitPD(mode)) {
    return 0;
  }
  sSplitPDConfig& c = splitConfig;
  const uint32_t e = c.scale >> 8;
  const uint32_t w = c.x1 >= c.x0 ? (c.x1 - c.x0 + 1) / (2u << e) : 0;
  const uint32_t h = c.y1 >= c.y0 ? (c.y1 - c.y0 + 1) / 2 : 0;
  const uint32_t bits = c.pixelFormat == 0 ? 12 : 10;
  const uint32_t lineBytes = (w * bits + 7) / 8;
  const uint32_t padded = (lineBytes + 63) & ~63u;
  const uint64_t interleaved = uint64_t{2} * padded * h;
  const uint64_t packets = (interleaved + kPacketBytes - 1) / kPacketBytes;
  // For a stream with data this is 1 to kPacketBytes: one that exactly fills its packets has a
  // full last packet, not an empty one.
  const uint64_t last = interleaved != 0 ? (interleaved - 1) % kPacketBytes + 1 : 0;
  // Rounded to 12 here and to 16 in the size below: 128 bytes become 132, then 144.
  const uint64_t lastPadded = (last + 11) / 12 * 12;
  const uint64_t size =
      packets != 0 ? (packets - 1) * kPacketBytes + ((lastPadded + 15) & ~uint64_t{15}) : 0;
  c.interleaveRate = static_cast<uint16_t>(padded);
  c.lumaWidth = w;
  c.lumaHeight = h;
  c.lineBytes = lineBytes;
  c.paddedLineBytes = padded;
  c.streamBytes = static_cast<uint32_t>(size);
  c.packetBytes = kPacketBytes;
  if (verbose) {
    const auto print = [](const char* format, auto... values) {
      vrm::CLogger::Print(format, values...);
    };
    print("%s GetSplitPDSize cfg %d enabled %d\n", Name(), static_cast<int>(mode), int{splitOn});
    print("   Luminance ROI {%d %d, %d %d} width %d\n", static_cast<int>(c.x0),
          static_cast<int>(c.y0), static_cast<int>(c.x1), static_cast<int>(c.y1),
          static_cast<int>(w));
    print("   Luminance H-scaling factor %d\n", 1 << e);
    print("   Luminance Pixel format %s\n", c.pixelFormat == 0 ? "RAW12" : "RAW10");
    print("   Luminance Packet Size %d\n", static_cast<int>(kPacketBytes));
    print("   Luminance Interleave Rate 0x%x\n\n", padded);
    print("   LuminanceWidth B %d\n", static_cast<int>(lineBytes));
    print("   LuminanceWidthPadded B %d\n", static_cast<int>(padded));
    print("   Size of Interleaved Luminance %d\n", static_cast<int>(interleaved));
    print("   NumberofPackets %d\n", static_cast<int>(packets));
    print("   Last Packet Size %d\n", static_cast<int>(last));
    print("   Last Packet Size Padded %d\n", static_cast<int>(lastPadded));
    print("   Lorp Rx Output w/o hdr = %d\n", static_cast<int>(size));
    print("   GetSplitPDSize w/o hdr = %d\n", static_cast<int>(size));
    print("   Sif_InterleavedYlYrSize w hdr = %d\n", static_cast<int>(size + 16 * packets));
  }
  return c.streamBytes;
}

// Takes the split line length from the mode's enable list, so the software timing follows the
// value the sensor is sent.
void CImageSensorIMX503::SplitPDLineLenSet(uint16_t mode) {
  if (WithoutSplitPD(mode)) {
    vrm::CLogger::Print("%s SplitPDLineLenSet: Cannot set line length\n", Name());
    return;
  }
  if (mode >= kModes) {
    return;
  }
  const sCfgRegSetting& list = imx503_tables::_sSplitPDEnableCfgIMX503_Ptrs[mode];
  uint32_t value = 0;
  bool high = false;
  bool low = false;
  for (uint32_t i = 0; i < list.count && !(high && low); ++i) {
    if (list.list[i].address == 0x015A) {
      // The two bytes may come in either order. 6656 arrives as 0x1A and 0x00, and a low byte of
      // zero is why flags, not the value, end the search.
      value = (value & 0xFF) | (list.list[i].value & 0xFF) << 8;
      high = true;
    } else if (list.list[i].address == 0x015B) {
      value = (value & 0xFF00) | (list.list[i].value & 0xFF);
      low = true;
    }
  }
  if (value != 0) {
    splitLineLength = static_cast<uint16_t>(value);
    return;
  }
  VRM_WARNING("%s: SPD line length not found in config %d", Name(), int{mode});
  // A list without a line length, or an empty one, leaves the mode's own, doubled because
  // splitLineLength counts half clocks: 3328 becomes 6656.
  const sCImageSensorConfig* record = ConfigGet(mode);
  splitLineLength = static_cast<uint16_t>(record != nullptr ? 2u * record->lineLength : 0);
}

// Builds the switch in working as register and value pairs: the mode's list, two pairs for the
// outputs, then the twelve of kLumaBlock. Each path returns 0.
uint32_t CImageSensorIMX503::SplitPDEnable(bool on) {
  const uint32_t mode = CurrentMode();
  if (WithoutSplitPD(mode)) {
    splitConfig.supported = 0;
    vrm::CLogger::Print("%s SplitPDEnable:Cannot turn on split PD\n", Name());
    return 0;
  }
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 0;
  }
  splitConfig.supported = 1;
  splitOn = on ? 1 : 0;
  lumaOn = on ? 1 : 0;
  const sCfgRegSetting& list = on ? imx503_tables::_sSplitPDEnableCfgIMX503_Ptrs[mode]
                                  : imx503_tables::_sSplitPDDisableCfgIMX503_Ptrs[mode];
  // Turning off while idle skips the mode's list; the tail still goes out.
  const uint32_t n = on || streaming != 0 ? list.count : 0;
  // Half clocks to clocks: 6656 gives 3328, and at 1020000000 clocks a second lineTime is about
  // 3.26 microseconds.
  lineLength = on ? static_cast<uint16_t>(splitLineLength / 2) : record->lineLength;
  lineTime = static_cast<float>(static_cast<double>(lineLength) * 1000000.0 /
                                static_cast<double>(record->pixelRate));
  // The longest list with its appended pieces is far from the working list's room.
  const uint32_t pieces = 2 + 12;
  const uint32_t count = std::min<uint32_t>(n, kWorkingPairs - pieces);
  for (uint32_t i = 0; i < count; ++i) {
    working[2 * i] = list.list[i].address;
    working[2 * i + 1] = list.list[i].value;
  }
  // The window block comes last so that an unchanged window can be left out by sending a shorter
  // count.
  std::memcpy(&working[2 * count], on ? kOnTail : kOffTail, sizeof kOnTail);
  std::memcpy(&working[2 * (count + 2)], kLumaBlock, sizeof kLumaBlock);
  const sSplitPDConfig& c = splitConfig;
  const uint32_t height = SplitPDHeight(*record, mode);
  if (c.x0 >= record->width || c.x1 >= record->width || c.y0 >= height || c.y1 >= height) {
    VRM_ERROR("invalid luminance ROI! {%d %d %d %d}\n", static_cast<int>(c.x0),
              static_cast<int>(c.y0), static_cast<int>(c.x1), static_cast<int>(c.y1));
    VRM_ERROR("       RAW config ROI  {%d %d %d %d} %d\n", int{record->xOffset},
              int{record->yOffset}, record->width + record->xOffset,
              record->height + record->yOffset, IsSifrOnGet(mode));
  }
  const uint8_t windowBytes[8] = {static_cast<uint8_t>(c.x0 >> 8), static_cast<uint8_t>(c.x0),
                                  static_cast<uint8_t>(c.y0 >> 8), static_cast<uint8_t>(c.y0),
                                  static_cast<uint8_t>(c.x1 >> 8), static_cast<uint8_t>(c.x1),
                                  static_cast<uint8_t>(c.y1 >> 8), static_cast<uint8_t>(c.y1)};
  const uint32_t total = count + pieces;
  for (uint32_t i = 0; i < total; ++i) {
    const uint16_t reg = working[2 * i];
    uint16_t& value = working[2 * i + 1];
    if (reg == kPixelFormat) {
      value = c.pixelFormat;
    } else if (reg >= kWindowFirst && reg < kWindowFirst + 8) {
      value = windowBytes[reg - kWindowFirst];
    } else if (reg == kScale) {
      // The low byte's register must be the very next pair: it is written here and then skipped.
      value = c.scale >> 8;
      working[2 * (i + 1) + 1] = c.scale & 0xFF;
      ++i;
    } else if (reg == kInterleave) {
      value = c.interleaveRate >> 8;
      working[2 * (i + 1) + 1] = c.interleaveRate & 0xFF;
      ++i;
    } else if (reg == kSensorFlag) {
      value = c.sensorFlag;
    }
  }
  const uint32_t send = windowChanged != 0 ? total : count + 2;
  windowChanged = 0;
  vrm::CLogger::Print("overwrite LUMINANCE setting: %ld roi {%d %d %d %d} %s\n",
                      static_cast<long>(send), static_cast<int>(c.x0), static_cast<int>(c.y0),
                      int{record->width}, static_cast<int>(height), on ? "ON" : "OFF");
  sendSensorConfigQueued(send, working);
  return 0;
}

// Switches the luminance output alone, leaving splitOn, the lists and the line length as they are.
// The values 0 and 3 match kOnTail and kOffTail.
uint32_t CImageSensorIMX503::SplitPDLumiOutEnable(bool on) {
  if ((on ? 1 : 0) == lumaOn) {
    return 0;
  }
  Queue(kLumaOutput, 1, on ? 0 : 3);
  const uint32_t result = Trigger(true, kI2CUpdateNone);
  lumaOn = on ? 1 : 0;
  return result;
}

// Recomputes the software timing as SplitPDEnable does, without touching a register.
void CImageSensorIMX503::SplitPDLineTimeUpdate(bool on) {
  const sCImageSensorConfig* record = CurrentModeGet();
  if (record == nullptr) {
    return;
  }
  lineLength = on ? static_cast<uint16_t>(splitLineLength / 2) : record->lineLength;
  lineTime = static_cast<float>(static_cast<double>(lineLength) * 1000000.0 /
                                static_cast<double>(record->pixelRate));
}

// Updates the window and the stream's byte count; the registers follow at the next SplitPDEnable.
// The limit is never above height, so the cast loses nothing.
int CImageSensorIMX503::SplitPDCropSet(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
  const uint32_t mode = CurrentMode();
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 0;
  }
  const auto limit =
      static_cast<uint16_t>(std::min<uint32_t>(height, SplitPDHeight(*record, mode)));
  streamInfo[kSensorDataSplitPD].bytes = SplitPDCfgUpdate(mode, x, y, width, limit);
  return 0;
}

// Resets the split window to the mode's full picture, replacing an earlier crop. A mode without a
// record leaves the stream information untouched.
void CImageSensorIMX503::StreamInfoSet(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return;
  }
  sSensorStreamInfo& image = streamInfo[kSensorDataImage];
  image.width = record->width;
  image.height = record->height;
  sSensorStreamInfo& split = streamInfo[kSensorDataSplitPD];
  if (WithoutSplitPD(mode)) {
    split.enabled = 0;
    splitConfig.supported = 0;
    return;
  }
  split.enabled = split.bytes != 0 ? 1 : 0;
  split.bytes = SplitPDCfgUpdate(mode, 0, 0, record->width,
                                 static_cast<uint16_t>(SplitPDHeight(*record, mode)));
  vrm::CLogger::Print("%s StreamInfoSet %d SPD %d x %d, %d\n", Name(), static_cast<int>(mode),
                      int{record->width}, int{record->height}, static_cast<int>(split.bytes));
}

// Pixel clocks of integration lost to the longer split line, 0 when the mode's line is already as
// long. For 3176 rows, no binning or SIFR and yOffset 0, with lines of 6656 half clocks and 2200
// clocks: g = 3175 + 113 = 3288 and the loss is 3328 * 3288 - 2200 * 3320 = 3638464.
uint32_t CImageSensorIMX503::GetCITLossForSPD(uint32_t mode) {
  if (WithoutSplitPD(mode)) {
    return 0;
  }
  const sCImageSensorConfig* record = CurrentModeGet();
  if (record == nullptr) {
    return 0;
  }
  const int64_t m = record->binV != 0 ? record->height * 2 : SplitPDHeight(*record, CurrentMode());
  const int64_t c = record->binH != 0 && record->binV != 0 ? 96 : 112;
  const int64_t o = record->yOffset;
  const int64_t split = splitLineLength;
  const int64_t line = record->lineLength;
  if (line >= split / 2) {
    return 0;
  }
  const int64_t g = (((m + o + 7) | 7) & 0xFFF7) - (o & 0xFFF0) + c + 1;
  // Signed: a short readout would otherwise wrap to a huge loss.
  const int64_t loss = split * g / 2 - line * (g + 32);
  return static_cast<uint32_t>(std::clamp<int64_t>(loss, 0, UINT32_MAX));
}

}  // namespace irisk
