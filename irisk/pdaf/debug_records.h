// The two records in which a channel's focus decisions leave the firmware: the trace record that
// the ":pdaf:" lines carry in Base64, and the debug record inside each result buffer. Both are
// little-endian with fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "irisk/pdaf/focus_output.h"
#include "irisk/pdaf/frame_info.h"
#include "irisk/records/pdaf_geometry.h"

namespace irisk::PDAF {

class Controller;
class ROIManager;
class Region;
class Scene;
struct SceneInfo;

/// The filter's test value, which its test property sets and every debug record carries.
extern uint32_t test;

namespace Trace {

inline constexpr uint32_t kMaxTiles = 384;
inline constexpr uint32_t kTileRecordBytes = 8;
inline constexpr uint32_t kTilesOffset = 0x3E0;

/// The trace record of one measurement: the frame, sensor, objects, scene and output, then up to
/// 384 tile records of the three regions.
struct Channel {
  static constexpr uint16_t kFormat = 262;

  uint8_t header[kTilesOffset];
  uint8_t tiles[kMaxTiles][kTileRecordBytes];

  /// Fills `record` from measurement k (0 the focus engine, 1 the correlation) of what is given;
  /// the parts of an absent source stay zero. A k above 1 is refused: the record is left zero and
  /// false returned.
  static bool Set(const Sensor* sensor, const ROIManager* roiManager, const Scene* scene,
                  const Controller* controller, const FrameInfo* frame, const Output* output,
                  size_t k, Channel& record);
  /// Prints the record as ":pdaf:" lines: a JSON head, then its used length in Base64.
  static void Print(const Channel& record);
};
ASSERT_SIZE(Channel, 992 + 8 * 384);

/// Prints `length` bytes in Base64 (standard alphabet, "=" padding), `lineChars` characters a
/// line: every line but the last with `lineFormat` ("%s" when null), the last with `lastFormat`
/// (`lineFormat` when null). An empty buffer prints one empty last line.
void PrintBase64Buffer(const uint8_t* data, size_t length, const char* lineFormat,
                       const char* lastFormat, size_t lineChars);

}  // namespace Trace

namespace Debug {

inline constexpr uint16_t kMetadataFormat = 541;
inline constexpr uint32_t kHistoryEntries = 288;

/// The debug record (25,912 bytes) of a channel.
struct Metadata {
  uint16_t format;  // kMetadataFormat
  uint8_t reserved0[2];
  uint32_t test;  // the filter's test value
  uint32_t reserved1;
  uint8_t flow[4100];         // the focus-engine measurement
  uint8_t correlation[4108];  // the correlation measurement
  uint8_t history[kHistoryEntries][40];
  uint16_t newestHistory;
  uint16_t historyCount;  // 0 ... kHistoryEntries
  uint8_t miniMapHeader[24];
  uint8_t miniMap[6144];

  /// Saves the frame's state into the two measurement records, a new history entry and the
  /// mini map; the ROI manager, controller and output may be absent.
  static void Save(const Sensor& sensor, const FrameInfo& frame, const Scene& scene,
                   const ROIManager* roiManager, const Controller* controller,
                   const PDAF::Output* output, Metadata& record);
};
ASSERT_OFFSET(Metadata, flow, 0x000C);
ASSERT_OFFSET(Metadata, correlation, 0x1010);
ASSERT_OFFSET(Metadata, history, 0x201C);
ASSERT_OFFSET(Metadata, newestHistory, 0x4D1C);
ASSERT_OFFSET(Metadata, miniMapHeader, 0x4D20);
ASSERT_OFFSET(Metadata, miniMap, 0x4D38);
ASSERT_SIZE(Metadata, 25912);

// The parts of the record, each written by its own `save`.
namespace Frame {
inline constexpr size_t kBytes = 162;
void save(const Sensor& sensor, const FrameInfo& frame, const ROIManager* roiManager,
          uint8_t* part);
}  // namespace Frame
namespace Output {
inline constexpr size_t kBytes = 16;
void save(const FrameInfo& frame, const PDAF::Output& output, uint8_t* part);
}  // namespace Output
namespace StateFlow {
inline constexpr size_t kBytes = 8;
void save(const SceneInfo& info, uint8_t* part);
}  // namespace StateFlow
namespace StateCorr {
inline constexpr size_t kBytes = 16;
void save(const SceneInfo& info, const Controller& controller, const PDAF::Output& output,
          uint8_t* part);
}  // namespace StateCorr
namespace Stats {
inline constexpr size_t kBytes = 768;
void save(const SceneInfo& info, uint8_t* part);
}  // namespace Stats
namespace Region {
inline constexpr size_t kBytes = 1048;
void save(const PDAF::Region& region, size_t k, uint8_t* part);
}  // namespace Region
namespace Flow {
void save(const Sensor& sensor, const FrameInfo& frame, const Scene& scene,
          const ROIManager* roiManager, const Controller* controller, const PDAF::Output* output,
          uint8_t* record);
}  // namespace Flow
namespace Corr {
void save(const Sensor& sensor, const FrameInfo& frame, const Scene& scene,
          const ROIManager* roiManager, const Controller* controller, const PDAF::Output* output,
          uint8_t* record);
}  // namespace Corr
namespace History {
void save(const Scene& scene, const Controller* controller, const PDAF::Output* output,
          Metadata& record);
}  // namespace History

}  // namespace Debug

/// A channel's focus map (4,144 bytes), shared with the contrast-focus filter and the traces.
struct FocusMap {
  static constexpr int kEntries = 512;

  struct Entry {
    int16_t defocus;  // x 256 / defocusGain
    uint8_t samples;
    uint8_t strength;
    uint8_t valid;
    uint8_t lowVariation;
    uint8_t flags;      // status bits 6-7
    uint8_t gainError;  // x 800
  };

  uint8_t valid;
  uint8_t reserved[3];
  uint32_t sequence;
  uint16_t lensPosition;
  uint16_t binX;
  uint16_t binY;
  uint16_t activeX;  // relative to the sensor window
  uint16_t activeY;
  uint16_t activeWidth;
  uint16_t activeHeight;
  uint16_t mapX;  // relative to the sensor window
  uint16_t mapY;
  uint16_t mapWidth;
  uint16_t mapHeight;
  uint16_t tileWidth;
  uint16_t tileHeight;
  uint8_t tilesAcross;
  uint8_t tilesDown;
  uint8_t subsetX;  // the last valid subset
  uint8_t subsetY;
  uint8_t subsetAcross;
  uint8_t subsetDown;
  float shiftGain;
  float defocusGain;
  Entry entries[kEntries];  // row-major over the tiles
};
ASSERT_SIZE(FocusMap::Entry, 8);
ASSERT_OFFSET(FocusMap, tilesAcross, 34);
ASSERT_OFFSET(FocusMap, subsetDown, 39);
ASSERT_OFFSET(FocusMap, shiftGain, 40);
ASSERT_OFFSET(FocusMap, entries, 48);
ASSERT_SIZE(FocusMap, 4144);

}  // namespace irisk::PDAF
