// The trace and debug records: what a channel saw and decided for a frame, packed into fixed-point
// and bit fields for host-side tools. Every value saturates at its field's limits.

#include "irisk/pdaf/debug_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bytes.h"
#include "irisk/pdaf/controller.h"
#include "irisk/pdaf/roi_manager.h"
#include "irisk/pdaf/scene.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "vrm/log/CLogger.h"

namespace irisk::PDAF {

// Packs one frame's sensor, region, scene and controller state into byte records at fixed offsets.
// The small Put helpers write at an offset, and the code tables and bit packers above the records
// turn enums and floats into narrow fields. Trace::Channel::Set fills a record that Print later
// sends to the log as base64, reading the tile counts back out of the packed bytes.
// Debug::Metadata::Save runs the flow record, the correlation record and the history in that
// order, because the history copies bytes out of the flow record. A zero format field marks a
// metadata record that has not been saved yet.
uint32_t test = 0;

namespace {

using base::ClampedCast;
using base::StoreUnaligned;

// Put8 and Put16 keep the low bits of v and do not saturate, so a caller that needs a limit clamps
// first.
void Put8(uint8_t* p, size_t at, uint32_t v) { p[at] = static_cast<uint8_t>(v); }
void Put16(uint8_t* p, size_t at, uint32_t v) { StoreUnaligned(p + at, static_cast<uint16_t>(v)); }
void Put32(uint8_t* p, size_t at, uint32_t v) { StoreUnaligned(p + at, v); }

// Working in 64 bits lets signed and unsigned 32-bit inputs share one clamp: a counter of
// 4000000000 stays positive and ends at the upper limit instead of turning negative.
int64_t Clamp(int64_t v, int64_t low, int64_t high) { return std::clamp(v, low, high); }

// x rounded half away from zero, within [low, high]; NaN gives 0.
int64_t Round(float x, int64_t low, int64_t high) {
  return ClampedCast<int64_t>(std::round(static_cast<double>(x)), low, high, 0);
}

// trunc(x + 0.5) within [low, high].
int64_t Half(float x, int64_t low, int64_t high) {
  // Adding 0.5 before truncation rounds a non-negative x half up: 2.5 gives 3 and 2.4 gives 2. The
  // last argument is the result for NaN.
  return ClampedCast<int64_t>(static_cast<double>(x) + 0.5, low, high, 0);
}

// A signed value as a two's-complement field of `bits` bits.
uint32_t Field(int64_t v, unsigned bits) { return static_cast<uint32_t>(v) & ((1u << bits) - 1u); }

// The result fits four bits, so callers can OR it beside other fields without a mask. An unlisted
// type gives 15, which keeps it apart from the default region's 0.
uint32_t TypeCode(uint8_t type) {
  switch (type) {
    case kRoiDefault:
      return 0;
    case kRoiTap:
      return 1;
    case kRoiHumanFace:
      return 2;
    case kRoiHuman:
      return 3;
    case kRoiPet:
      return 4;
    case kRoiSaliency:
      return 5;
    default:
      return 15;
  }
}

// Fits two bits; a method not listed shares code 0.
uint32_t MethodCode(int32_t method) {
  switch (method) {
    case kMethodPDAF:
      return 3;
    case kMethodCBAFOneShot:
      return 1;
    case kMethodCBAFPeakTracking:
      return 2;
    default:
      return 0;
  }
}

// The stored codes differ from the enum order: status 2 is written as 4, so the field needs three
// bits. The range test keeps a bad status from indexing outside the table and records it as 0.
uint32_t StatusCode(int32_t status) {
  constexpr uint32_t kCodes[] = {0, 1, 4, 2, 3};  // N/A, NO_DATA, TRACKING, PENDING, LOCKED
  return status >= 0 && status < 5 ? kCodes[status] : 0;
}

// Takes eight bytes in the order x, width, y, height. Coordinates are cut to 16 bits rather than
// clamped, so -1 is stored as 0xFFFF.
void PutRect(uint8_t* p, size_t at, const Rect& r) {
  Put16(p, at, static_cast<uint32_t>(r.x));
  Put16(p, at + 2, static_cast<uint32_t>(r.width));
  Put16(p, at + 4, static_cast<uint32_t>(r.y));
  Put16(p, at + 6, static_cast<uint32_t>(r.height));
}

// Each object takes 12 bytes. Both callers leave 120 bytes before the next field, 0x01E to 0x096
// in the trace and 0x12 to 0x8A in the debug frame, which is room for ten objects; a longer list
// would run into the window rectangles.
void PutObjects(uint8_t* p, size_t at, const ROIManager& m) {
  for (const ROIManager::Object& o : m.objects) {
    PutRect(p, at, o.rect);
    Put16(p, at + 8, static_cast<uint32_t>(Clamp(o.score, 0, 65535)));
    // Steps of 1/128: a score of 1.0 is stored as 128, and the byte saturates just below 2.
    Put8(p, at + 10, static_cast<uint32_t>(Half(o.detectionScore * 128.0f, 0, 255)));
    // The type code fills the low four bits and bit 4 carries eligibility.
    Put8(p, at + 11, TypeCode(o.type) | (o.eligible != 0 ? 0x10u : 0u));
    at += 12;
  }
}

// One 32-bit word per bin: weight in bits 0 to 7, count in 8 to 19, scaled count in 20 to 31. Both
// records reserve 0x174 bytes per histogram, or 93 words, so changing the number of bins moves the
// offsets of what follows.
void PutHistogram(uint8_t* p, size_t at, const Histogram& h) {
  for (const Histogram::Bin& b : h.bins) {
    const int64_t w = base::SaturatingCast<int64_t>(b.weight);
    // Divides by 256 rounding up, so a small positive weight does not vanish: 1 gives 1, and 257
    // gives 2. Negative weights become 0.
    const uint32_t weight =
        static_cast<uint32_t>(Clamp((std::max<int64_t>(w, 0) + 255) >> 8, 0, 255));
    // Quarter steps in 12 bits, so counts saturate at 1023.75.
    const uint32_t count = static_cast<uint32_t>(Half(b.count * 4.0f, 0, 4095));
    const uint32_t scaled = static_cast<uint32_t>(Half(b.scaledCount * 4.0f, 0, 4095));
    Put32(p, at, weight | count << 8 | scaled << 20);
    at += 4;
  }
}

// Six bits of tile count and ten of tile size, first for x and then for y. Trace::Channel::Print
// takes the two counts back from bits 0 to 5 and 16 to 21, so this layout and that code must
// change together.
uint32_t RegionBits(const PDAF::Region& r) {
  return static_cast<uint32_t>(Clamp(r.tileCount.x, 0, 63)) |
         static_cast<uint32_t>(Clamp(r.tileSize.x, 0, 1023)) << 6 |
         static_cast<uint32_t>(Clamp(r.tileCount.y, 0, 63)) << 16 |
         static_cast<uint32_t>(Clamp(r.tileSize.y, 0, 1023)) << 22;
}

// Writes eight bytes for one tile; k picks which of the tile's two measurements is stored, 0 for
// the focus engine and otherwise the correlation.
void PutTile(uint8_t* p, size_t at, const PDAF::Region::Tile& t, size_t k) {
  const PixelEngine::Measurement& m = k == 0 ? t.result.focusEngine : t.result.correlation;
  // Eighths in a signed 12-bit field, covering -256 to 255.875.
  const uint32_t defocus = Field(Round(m.defocus * 8.0f, -2048, 2047), 12);
  // Divides by 32 rounding up, so 1 gives 1 and 33 gives 2. The sum is done in 64 bits because
  // adding 31 to a value near the 32-bit maximum would wrap to a small one.
  const uint32_t conf = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{m.b} + 31) >> 5, 2047));
  // The scale depends on k. For 0 the value is divided by 8 rounding up; otherwise it goes from
  // thousandths to 1/256 steps, rounded to nearest, so 1000 gives 256. Both are capped at 511 to
  // fit the nine bits left above the confidence.
  const uint64_t code = k == 0 ? (uint64_t{m.a} + 7) >> 3 : (uint64_t{m.a} * 256 + 500) / 1000;
  Put32(p, at, defocus | conf << 12 | static_cast<uint32_t>(std::min<uint64_t>(code, 511)) << 23);
  Put16(p, at + 4, m.status);
  Put8(p, at + 6, t.result.weight);
  Put8(p, at + 7, 0);
}

// The clamp bounds the loops over r.tiles even when the grid's counts multiply to more than
// kMaxTiles or to a negative number.
int RegionTiles(const PDAF::Region& r) {
  return std::clamp(r.tileCount.x * r.tileCount.y, 0, PDAF::Region::kMaxTiles);
}

// The summary fields that the trace record and the statistics part share, from offset `at`.
void PutSummaries(uint8_t* p, size_t at, const SceneInfo& info) {
  // The totals and confidence come from the third estimate alone, while percentile and defocus are
  // stored for all three. The block is 20 bytes long, so in the trace it ends exactly where the
  // output fields begin at 0x3B0.
  const SceneDefocus& s = info.defocus[2];
  Put16(p, at, static_cast<uint32_t>(Clamp(s.total, 0, 65535)));
  Put16(p, at + 2, static_cast<uint32_t>(Clamp(s.valid, 0, 65535)));
  // The field is 32 bits wide but the value stops at 65535, so its upper half is zero.
  Put32(p, at + 4, static_cast<uint32_t>(Clamp(s.confidence, 0, 65535)));
  // Percentiles are in 1/512 steps, so 0.5 gives 256; defocus is in 1/64 steps in a signed 16-bit
  // field.
  for (size_t i = 0; i < 3; ++i) {
    Put16(p, at + 8 + 2 * i,
          static_cast<uint32_t>(Half(info.defocus[i].percentile * 512.0f, 0, 65535)));
    Put16(p, at + 14 + 2 * i, Field(Half(info.defocus[i].defocus * 64.0f, -32768, 32767), 16));
  }
}

// Tells the sweep's direction from its end points: bit 27 for rising, bit 28 for falling, neither
// when they are equal or there is a single position. The bits sit just above the three 9-bit
// fields that StateCorr::save packs into the same word. The count is checked first because it is
// used as an index.
uint32_t SweepBits(const PDAF::Output& o) {
  const int n = o.searchPosCount;
  if (n < 1 || n > PDAF::Output::kSearchPositions) {
    return 0;
  }
  const uint8_t first = o.searchPositions[0];
  const uint8_t last = o.searchPositions[n - 1];
  return first < last ? 1u << 27 : (first > last ? 1u << 28 : 0u);
}

}  // namespace

namespace Trace {

// Each source may be null, and its fields then stay zero. The record is cleared before k is
// checked, so a refused k leaves a zeroed record along with the false result.
bool Channel::Set(const Sensor* sensor, const ROIManager* roiManager, const Scene* scene,
                  const Controller* controller, const FrameInfo* frame, const Output* output,
                  size_t k, Channel& record) {
  (void)controller;
  std::memset(&record, 0, sizeof record);
  if (k > 1) {
    return false;
  }
  uint8_t* p = record.header;
  Put16(p, 0x002, kFormat);
  Put8(p, 0x00C, static_cast<uint32_t>(k));
  if (frame != nullptr) {
    Put8(p, 0x000, frame->camera);
    // The 64-bit index is split into low and high words, which Print joins again.
    Put32(p, 0x004, static_cast<uint32_t>(frame->frameIndex));
    Put32(p, 0x008, static_cast<uint32_t>(frame->frameIndex >> 32));
    Put16(p, 0x01C, frame->lensPosition);
    PutRect(p, 0x096, frame->afe.windowA);
    PutRect(p, 0x09E, frame->afe.windowB);
  }
  if (sensor != nullptr) {
    if (sensor->descr != nullptr) {
      Put16(p, 0x00E, static_cast<uint32_t>(sensor->descr->sizeX));
      Put16(p, 0x010, static_cast<uint32_t>(sensor->descr->sizeY));
    }
    PutRect(p, 0x012, sensor->window);
    Put8(p, 0x01A, static_cast<uint32_t>(sensor->binX));
    Put8(p, 0x01B, static_cast<uint32_t>(sensor->binY));
  }
  if (roiManager != nullptr) {
    PutObjects(p, 0x01E, *roiManager);
    PutRect(p, 0x0A6, roiManager->visibleRect);
  }
  if (scene != nullptr) {
    const SceneInfo& info = scene->sceneInfo[k];
    PutHistogram(p, 0x0B0, info.combinedAll);
    PutHistogram(p, 0x224, info.accumulatedAll);
    Put16(p, 0x398, static_cast<uint32_t>(Half(info.objectWeight * 256.0f, 0, 512)));
    Put8(p, 0x39A,
         TypeCode(info.defocus[2].type) | std::min<uint32_t>(info.defocus[2].flareLevel, 15) << 4);
    PutSummaries(p, 0x39C, info);
    // The tile index runs on across the regions, so tiles lie back to back without gaps. A reader
    // has to split them by each region's tile counts. Tiles beyond kMaxTiles are dropped.
    size_t tile = 0;
    for (int i = 0; i < Scene::kRegions; ++i) {
      const PDAF::Region& r = scene->regions[i];
      // A region header takes 14 bytes: 2 for the set flag and type, 8 for the rectangle and 4 for
      // the tile grid.
      const size_t at = 0x3B6 + 14 * static_cast<size_t>(i);
      Put16(p, at, (r.isSet != 0 ? 1u : 0u) | TypeCode(r.type) << 1);
      PutRect(p, at + 2, r.tiled);
      Put32(p, at + 10, RegionBits(r));
      for (int t = 0; t < RegionTiles(r) && tile < kMaxTiles; ++t, ++tile) {
        PutTile(record.tiles[tile], 0, r.tiles[t], k);
      }
    }
  }
  if (output != nullptr) {
    Put8(p, 0x3B0, static_cast<uint32_t>(Clamp(output->focusPos, 0, 255)));
    Put8(p, 0x3B1, static_cast<uint32_t>(Clamp(output->focusPosGoal, 0, 255)));
    Put16(p, 0x3B2, Field(Round(output->targetPosition * 16.0f, -32768, 32767), 16));
  }
  // Frame and output share this word, so it is gathered first and written once: bit 0 lens state,
  // 1 and 2 method, 3 to 6 in-focus type, 7 stable, 8 forced trigger, 9 to 11 status.
  uint32_t bits = 0;
  if (frame != nullptr) {
    bits |= (frame->lensState != 0 ? 1u : 0u) | MethodCode(frame->method) << 1;
  }
  if (output != nullptr) {
    bits |= TypeCode(output->inFocusRoi.type) << 3 | uint32_t{output->focusStable != 0} << 7 |
            uint32_t{output->forcedTrigger != 0} << 8 | StatusCode(output->status) << 9;
  }
  Put16(p, 0x3B4, bits);
  return true;
}

// Logs the record as one JSON object spread over several lines. The first line opens the data
// string, the base64 lines continue it, and the last line's format closes the string and the
// object.
void Channel::Print(const Channel& record) {
  const uint8_t* p = record.header;
  const uint64_t index = base::LoadUnaligned<uint32_t>(p + 0x004) |
                         uint64_t{base::LoadUnaligned<uint32_t>(p + 0x008)} << 32;
  vrm::CLogger::Print(":pdaf:{\"ch\":%d,\"index\":%lld,\"type\":\"%s\",\"data\":\"..\n", p[0],
                      static_cast<long long>(index), "channel");
  // The length comes from the grid counts already packed in the record, so Print needs no scene
  // and leaves out the unused tail of the tile array.
  uint32_t tiles = 0;
  for (size_t i = 0; i < 3; ++i) {
    const uint32_t bits = base::LoadUnaligned<uint32_t>(p + 0x3B6 + 14 * i + 10);
    tiles += (bits & 0x3F) * ((bits >> 16) & 0x3F);
  }
  const size_t length = kTilesOffset + kTileRecordBytes * std::min(tiles, kMaxTiles);
  PrintBase64Buffer(reinterpret_cast<const uint8_t*>(&record), length, ":pdaf:..%s..\n",
                    ":pdaf:..%s\"}\n", 108);
}

}  // namespace Trace

void Trace::PrintBase64Buffer(const uint8_t* data, size_t length, const char* lineFormat,
                              const char* lastFormat, size_t lineChars) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kMaxLine = 256;
  // Without a line format the text is printed bare; without a last format the final line looks
  // like the others.
  const char* line = lineFormat != nullptr ? lineFormat : "%s";
  const char* last = lastFormat != nullptr ? lastFormat : line;
  // Rounds the line down to whole four-character groups, at least one and at most 64. Print's 108
  // characters make 27 groups, or 81 bytes. Since full lines hold whole groups, padding can appear
  // only on the final line.
  const size_t groups = std::clamp<size_t>(lineChars / 4, 1, kMaxLine / 4);
  const size_t perLine = 3 * groups;
  char text[kMaxLine + 1];
  size_t at = 0;
  // The body runs once even for a length of 0, so the last format, and any closing text in it, is
  // still printed.
  do {
    const size_t take = std::min(perLine, length - at);
    size_t n = 0;
    for (size_t i = 0; i < take; i += 3) {
      const size_t left = take - i;
      // Three bytes form a 24-bit group that is read out six bits at a time. Missing bytes count
      // as zero and their characters become '=': one leftover byte gives two characters and two
      // signs.
      const uint32_t v = uint32_t{data[at + i]} << 16 |
                         (left > 1 ? uint32_t{data[at + i + 1]} << 8 : 0u) |
                         (left > 2 ? uint32_t{data[at + i + 2]} : 0u);
      text[n++] = kAlphabet[v >> 18 & 0x3F];
      text[n++] = kAlphabet[v >> 12 & 0x3F];
      text[n++] = left > 1 ? kAlphabet[v >> 6 & 0x3F] : '=';
      text[n++] = left > 2 ? kAlphabet[v & 0x3F] : '=';
    }
    text[n] = '\0';
    at += take;
    // The position has already advanced here, so data that exactly fills its lines still ends with
    // the last format: 162 bytes at 81 per line use it on the second line.
    vrm::CLogger::Print(at >= length ? last : line, text);
  } while (at < length);
}

namespace Debug {

void Frame::save(const Sensor& sensor, const FrameInfo& frame, const ROIManager* roiManager,
                 uint8_t* p) {
  std::memset(p, 0, kBytes);
  Put32(p, 0x00, static_cast<uint32_t>(frame.frameIndex));
  PutRect(p, 0x04, sensor.window);
  Put8(p, 0x0C, static_cast<uint32_t>(sensor.binX));
  Put8(p, 0x0D, static_cast<uint32_t>(sensor.binY));
  Put16(p, 0x0E, frame.lensPosition);
  // Without a region manager the intent is recorded as 1, not 0.
  Put8(p, 0x10, roiManager != nullptr ? roiManager->intent : 1u);
  if (roiManager != nullptr) {
    PutObjects(p, 0x12, *roiManager);
    PutRect(p, 0x9A, roiManager->visibleRect);
  }
  PutRect(p, 0x8A, frame.afe.windowA);
  PutRect(p, 0x92, frame.afe.windowB);
}

void Output::save(const FrameInfo& frame, const PDAF::Output& o, uint8_t* p) {
  std::memset(p, 0, kBytes);
  // Only the low 16 bits of the index are kept, so this number wraps every 65536 frames.
  Put16(p, 0x00, static_cast<uint32_t>(frame.frameIndex));
  // A flash state above kFlashStrobe is recorded as 0. The field has just bits 3 and 4, and a
  // larger value would spill into the light level that starts at bit 5.
  const uint32_t flash = frame.flashState <= kFlashStrobe ? frame.flashState : 0u;
  Put16(p, 0x02,
        StatusCode(o.status) | flash << 3 |
            static_cast<uint32_t>(std::min<uint32_t>(frame.lightLevel, 1023)) << 5);
  Put8(p, 0x04, static_cast<uint32_t>(Clamp(o.focusPos, 0, 255)));
  Put8(p, 0x05, static_cast<uint32_t>(Clamp(o.focusPosGoal, 0, 255)));
  // Sixteenths, so 1.5 is stored as 24; the curve value below uses steps of 1/128.
  Put16(p, 0x06, Field(Round(o.targetPosition * 16.0f, -32768, 32767), 16));
  Put16(p, 0x08, Field(Round(o.curveAValue * 128.0f, -32768, 32767), 16));
  Put8(p, 0x0A, static_cast<uint32_t>(Clamp(o.curveBFloor, 0, 255)));
  Put8(p, 0x0B, static_cast<uint32_t>(Clamp(o.curveBValue, 0, 255)));
  const uint32_t bits =
      uint32_t{frame.lensState != 0} | MethodCode(frame.method) << 1 |
      uint32_t{o.focusStable != 0} << 3 | uint32_t{o.forcedTrigger != 0} << 4 |
      uint32_t{o.muteFocusHint != 0} << 5 | uint32_t{o.marginalConfidence != 0} << 6 |
      uint32_t{o.frameShiftMap != 0} << 7 | TypeCode(o.inFocusRoi.type) << 8 |
      uint32_t{o.pdResult != 0} << 12 | uint32_t{o.correlationResult != 0} << 13 |
      uint32_t{o.shiftMapResult != 0} << 14 | uint32_t{frame.frameFlag != 0} << 15;
  Put16(p, 0x0C, bits);
  // Stores half the rate in a signed byte, covering about -256 to 255. The fraction is dropped
  // first and the shift then rounds down: 101.7 becomes 101 and then 50, while -3 becomes -2. NaN
  // gives 0.
  auto rate = [](float r) {
    const int64_t whole = ClampedCast<int64_t>(static_cast<double>(r), INT32_MIN, INT32_MAX, 0);
    return Field(Clamp(whole >> 1, -128, 127), 8);
  };
  Put8(p, 0x0E, rate(frame.rate0));
  Put8(p, 0x0F, rate(frame.rate1));
}

void StateFlow::save(const SceneInfo& info, uint8_t* p) {
  const SceneDefocus& s = info.defocus[2];
  // One full word: defocus in quarters in 11 bits, then seven bits each for percentile, valid and
  // total. Unlike in the statistics part, the percentile is kept in whole units.
  Put32(p, 0,
        Field(Round(s.defocus * 4.0f, -1024, 1023), 11) |
            static_cast<uint32_t>(Half(s.percentile, 0, 127)) << 11 |
            static_cast<uint32_t>(Clamp(s.valid, 0, 127)) << 18 |
            static_cast<uint32_t>(Clamp(s.total, 0, 127)) << 25);
  Put16(p, 4, static_cast<uint32_t>(Clamp(s.confidence, 0, 65535)));
  // Sixteenths, cut off rather than rounded, and limited to four bits: 0.5 gives 8, and a full
  // weight of 1.0 gives 15 instead of 16.
  const uint32_t weight =
      static_cast<uint32_t>(ClampedCast<int64_t>(info.objectWeight * 16.0, 0, 15, 0));
  Put16(p, 6, TypeCode(s.type) | weight << 8 | std::min<uint32_t>(s.flareLevel, 15) << 12);
}

// Joins the correlation estimate with the controller's own counters and extremes, read as they
// stand when the save is made. The limits in each Clamp match the width of its field; widening one
// without moving the shifts would corrupt its neighbour.
void StateCorr::save(const SceneInfo& info, const Controller& c, const PDAF::Output& o,
                     uint8_t* p) {
  const SceneDefocus& s = info.defocus[2];
  Put32(p, 0,
        Field(Round(s.defocus * 4.0f, -1024, 1023), 11) |
            static_cast<uint32_t>(Clamp(c.range, 0, 31)) << 11 |
            static_cast<uint32_t>(Clamp(c.minValid, 0, 2047)) << 16 |
            static_cast<uint32_t>(Clamp(c.triggerCount, 0, 15)) << 27 |
            uint32_t{s.corrhisto != 0} << 31);
  Put16(p, 4, static_cast<uint32_t>(Clamp(s.confidence, 0, 65535)));
  Put16(p, 6, static_cast<uint32_t>(Clamp(s.valid, 0, 65535)));
  Put32(p, 8,
        static_cast<uint32_t>(Clamp(c.minConf, 0, 2047)) |
            static_cast<uint32_t>(Clamp(c.frameCounter, 0, 4095)) << 11 |
            Field(Clamp(c.max, -256, 255), 9) << 23);
  // Three signed 9-bit fields fill bits 0 to 26, which leaves 27 and 28 free for the sweep
  // direction.
  Put32(p, 12,
        Field(Clamp(c.min, -256, 255), 9) | Field(Clamp(c.max_stable, -256, 255), 9) << 9 |
            Field(Clamp(c.min_stable, -256, 255), 9) << 18 | SweepBits(o));
}

void Stats::save(const SceneInfo& info, uint8_t* p) {
  std::memset(p, 0, kBytes);
  PutHistogram(p, 0x000, info.combinedAll);
  PutHistogram(p, 0x174, info.accumulatedAll);
  Put16(p, 0x2E8, static_cast<uint32_t>(Half(info.objectWeight * 256.0f, 0, 511)));
  // The flare level is divided by four before it is capped, whereas the trace record caps the
  // level itself, so the two nibbles are not comparable.
  Put8(p, 0x2EA,
       TypeCode(info.defocus[2].type) | std::min<uint32_t>(info.defocus[2].flareLevel >> 2, 15)
                                            << 4);
  PutSummaries(p, 0x2EC, info);
}

void Region::save(const PDAF::Region& r, size_t k, uint8_t* p) {
  Put8(p, 0x000, r.isSet);
  Put8(p, 0x001, TypeCode(r.type));
  PutRect(p, 0x002, r.tiled);
  Put32(p, 0x00A, RegionBits(r));
  // Clears the whole tile area first, so tiles from an earlier, larger grid do not linger. Bytes
  // 0x00E and 0x00F are not written here and keep the zeros of the first metadata save.
  std::memset(p + 0x010, 0, 128 * 8);
  for (int t = 0; t < RegionTiles(r); ++t) {
    PutTile(p, 0x010 + 8 * static_cast<size_t>(t), r.tiles[t], k);
  }
  // Mean defocus in eighths, confidence divided by 32 and count divided by 8, the last two
  // rounding up: a count of 9 gives 2.
  Put32(p, 0x410,
        Field(Round(r.meanDefocus * 8.0f, -2048, 2047), 12) |
            static_cast<uint32_t>(std::min<uint64_t>((uint64_t{r.confidence} + 31) >> 5, 2047))
                << 12 |
            static_cast<uint32_t>(std::min<uint64_t>((uint64_t{r.count} + 7) >> 3, 255)) << 23);
  Put16(p, 0x414, r.flags);
  Put8(p, 0x416, 0);
  Put8(p, 0x417, 0);
}

namespace {

// One measurement's record: frame, output, state, statistics, then the three regions.
void SaveRecord(const Sensor& sensor, const FrameInfo& frame, const Scene& scene,
                const ROIManager* roiManager, const Controller* controller,
                const PDAF::Output* output, size_t k, uint8_t* record) {
  // Two padding bytes separate the frame part from the output part. The state part's size depends
  // on k, so the statistics and regions may start at different offsets in the two records.
  const size_t state = Frame::kBytes + 2 + Output::kBytes;
  const size_t stateBytes = k == 0 ? StateFlow::kBytes : StateCorr::kBytes;
  const size_t stats = state + stateBytes;
  Frame::save(sensor, frame, roiManager, record);
  Put16(record, Frame::kBytes, 0);
  // Clears the output and state parts together, so a null output or controller reads as zeros and
  // not as the previous frame's values. The state is written only when both are present.
  std::memset(record + Frame::kBytes + 2, 0, Output::kBytes + stateBytes);
  if (output != nullptr) {
    Output::save(frame, *output, record + Frame::kBytes + 2);
    if (controller != nullptr) {
      if (k == 0) {
        StateFlow::save(scene.sceneInfo[0], record + state);
      } else {
        StateCorr::save(scene.sceneInfo[1], *controller, *output, record + state);
      }
    }
  }
  Stats::save(scene.sceneInfo[k], record + stats);
  for (int i = 0; i < Scene::kRegions; ++i) {
    Region::save(scene.regions[i], k, record + stats + Stats::kBytes + Region::kBytes * i);
  }
}

}  // namespace

void Flow::save(const Sensor& sensor, const FrameInfo& frame, const Scene& scene,
                const ROIManager* roiManager, const Controller* controller,
                const PDAF::Output* output, uint8_t* record) {
  SaveRecord(sensor, frame, scene, roiManager, controller, output, 0, record);
}

void Corr::save(const Sensor& sensor, const FrameInfo& frame, const Scene& scene,
                const ROIManager* roiManager, const Controller* controller,
                const PDAF::Output* output, uint8_t* record) {
  SaveRecord(sensor, frame, scene, roiManager, controller, output, 1, record);
}

// Keeps the latest frames in a ring. Each call uses up a slot, even with a null output, whose
// entry stays zero.
void History::save(const Scene& scene, const Controller* controller, const PDAF::Output* output,
                   Metadata& record) {
  // On the first save the newest index starts at the last slot, so the advance below wraps and the
  // first entry lands in slot 0.
  if (record.format == 0) {
    record.newestHistory = kHistoryEntries - 1;
    record.historyCount = 0;
  }
  record.historyCount =
      static_cast<uint16_t>(std::min<uint32_t>(record.historyCount + 1u, kHistoryEntries));
  record.newestHistory = static_cast<uint16_t>(
      record.newestHistory + 1u >= kHistoryEntries ? 0 : record.newestHistory + 1u);
  uint8_t* entry = record.history[record.newestHistory];
  std::memset(entry, 0, sizeof record.history[0]);
  if (output != nullptr) {
    // Copies the output part that Flow::save has just packed, so it must have run for this same
    // frame beforehand. The two state parts follow it in the entry.
    std::memcpy(entry, record.flow + Frame::kBytes + 2, Output::kBytes);
    if (controller != nullptr) {
      StateFlow::save(scene.sceneInfo[0], entry + Output::kBytes);
      StateCorr::save(scene.sceneInfo[1], *controller, *output,
                      entry + Output::kBytes + StateFlow::kBytes);
    }
  }
}

void Metadata::Save(const Sensor& sensor, const FrameInfo& frame, const Scene& scene,
                    const ROIManager* roiManager, const Controller* controller,
                    const PDAF::Output* output, Metadata& record) {
  // The caller must hand in a new record with format 0. Any other value skips this clearing and
  // makes the history continue from the indices found there.
  if (record.format == 0) {
    // The first save: bytes that later saves leave as they were start out zero.
    std::memset(&record, 0, sizeof record);
  }
  Flow::save(sensor, frame, scene, roiManager, controller, output, record.flow);
  Corr::save(sensor, frame, scene, roiManager, controller, output, record.correlation);
  History::save(scene, controller, output, record);
  // Cleared on each save, so a frame without a region manager does not show the previous map.
  std::memset(record.miniMapHeader, 0, sizeof record.miniMapHeader);
  std::memset(record.miniMap, 0, sizeof record.miniMap);
  if (roiManager != nullptr) {
    const MiniMap& m = roiManager->miniMap;
    uint8_t* h = record.miniMapHeader;
    Put16(h, 0, static_cast<uint32_t>(m.camera));
    Put32(h, 4, static_cast<uint32_t>(m.frame));
    Put16(h, 8, static_cast<uint32_t>(m.size.x));
    Put16(h, 10, static_cast<uint32_t>(m.size.y));
    Put16(h, 12, static_cast<uint32_t>(m.rowBytes));
    Put16(h, 14, static_cast<uint32_t>(m.rect.x));
    Put16(h, 16, static_cast<uint32_t>(m.rect.y));
    // The right and bottom edges are stored here, not the width and height that PutRect writes.
    Put16(h, 18, static_cast<uint32_t>(m.rect.x + m.rect.width));
    Put16(h, 20, static_cast<uint32_t>(m.rect.y + m.rect.height));
    Put8(h, 22, m.low);
    Put8(h, 23, m.high);
    // The length is that of the destination, so m.data must hold at least as many bytes.
    std::memcpy(record.miniMap, m.data, sizeof record.miniMap);
  }
  // Set only after the history is saved, because History::save also takes a zero format as the
  // sign of a first save.
  record.format = kMetadataFormat;
  record.reserved0[0] = record.reserved0[1] = 0;
  record.test = PDAF::test;
  record.reserved1 = 0;
}

}  // namespace Debug

}  // namespace irisk::PDAF
