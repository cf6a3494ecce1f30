// The focus map of a channel: a per-tile defocus map over a window centred in the sensor, kept up
// to date one chunk per frame on the third task slot, and moved with the lens between updates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/pdaf/engine/update_setup.h"
#include "irisk/pdaf/filter/channel.h"
#include "irisk/pdaf/filter/task_pool.h"
#include "irisk/pdaf/region.h"
#include "irisk/pdaf/roi_manager.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk::PDAF {
namespace {

using PixelEngine::Task;
using vrm::CLogger;

constexpr int kSlotFocusMap = 2;
constexpr int kMapTiles = FocusMap::kEntries;

/// The map's defocus unit: 1/s of a lens step, with s = 256 / defocusGain.
float MapScale(float defocusGain) { return defocusGain == 0.0f ? 256.0f : 256.0f / defocusGain; }

// Rounds to the nearest integer and saturates, so 40000 gives 32767. The first test is negated
// because a NaN fails every comparison: it enters the branch, fails r > 0 as well and comes out as
// -32768.
int16_t MapDefocus(float value) {
  const float r = std::nearbyint(value);
  if (!(r >= -32767.0f)) {
    return r > 0.0f ? 32767 : -32768;  // below the range, or not a number
  }
  return static_cast<int16_t>(std::min(r, 32767.0f));
}

// The callers pass round = unit - 1, so the division rounds up: with 63 and 64, a value of 1 gives
// 1 and 65 gives 2. Zero and negative values give 0, and large ones stick at 255.
uint8_t Quantised(int64_t value, int64_t round, int64_t unit) {
  return value < 0 ? 0 : static_cast<uint8_t>(std::min<int64_t>((value + round) / unit, 255));
}

Rect Clipped(const Rect& r, const Rect& clip) {
  const int x0 = std::max(r.x, clip.x);
  const int y0 = std::max(r.y, clip.y);
  const int x1 = std::min(r.x + r.width, clip.x + clip.width);
  const int y1 = std::min(r.y + r.height, clip.y + clip.height);
  return x1 > x0 && y1 > y0 ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{x0, y0, 0, 0};
}

}  // namespace

// Returns 1 only when the job is still out on return, with its task left in the slot. The other
// paths return 0, and a task that was taken from the pool is then reset and its slot emptied.
int Channel::processFocusMap(const FrameInfo& frame, int type, vrm::CBuffer* const* buffers,
                             PixelEngine::TaskPool& pool) {
  const Rect& af = frame.afe.afRect;
  const FocusTuning* tuning = sensor.descr != nullptr ? &sensor.descr->tuning : nullptr;
  const bool requested = frame.focusMapRequest != 0 && tuning != nullptr &&
                         tuning->focusMapWidth > 0 && tuning->focusMapHeight > 0 && af.width > 0;
  const bool active = requested && af.height > 0 && focusMapSupported != 0;
  if (requested && focusMapSupported == 0) {
    VRM_LOG_WARNING("focus map enabled but not supported by this device\n");
  }
  focusMapActive = active ? 1 : 0;
  if (!active) {
    if (focusMap.valid != 0) {
      focusMap = FocusMap{};
    }
    return 0;
  }
  // An active map implies that tuning is not null. A taken slot means that an earlier chunk has
  // not finished, so this frame starts no second one.
  if (tasks[kSlotFocusMap] != nullptr || frame.afe.roiType != tuning->focusMapMode) {
    return 0;
  }
  Task* task = pool.getTask(static_cast<uint32_t>(index), frame.frameIndex);
  if (task == nullptr) {
    return 0;
  }
  tasks[kSlotFocusMap] = task;
  Update& u = *task->header();
  std::memset(&u, 0, PixelEngine::TaskPool::kUpdateBytes);
  u.frameInfo = frame;

  const Rect& w = sensor.window;
  const Rect window{w.x + (w.width - tuning->focusMapWidth) / 2,
                    w.y + (w.height - tuning->focusMapHeight) / 2, tuning->focusMapWidth,
                    tuning->focusMapHeight};
  const Rect map = Clipped(window, af);
  Rect tiled{};
  Vector2 counts{};
  Vector2 size{};
  GetTiling(sensor, af, map, kMapTiles, tiled, counts, size);
  if (counts.x * counts.y == 0) {
    task->reset();
    tasks[kSlotFocusMap] = nullptr;
    return 0;
  }
  // A negative override leaves the workload to the tuning, 0 is raised to 1, and a positive value
  // is used as it is.
  const int workload = focusMapMaxWorkload >= 1   ? focusMapMaxWorkload
                       : focusMapMaxWorkload == 0 ? 1
                                                  : tuning->focusMapWorkload;
  const Rect chunk = GetNextChunk(tuning->engine, counts, workload, focusMapCursor);
  // Turns the chunk from tiles into sensor pixels: with tiled.x = 100 and tiles 32 wide, a chunk
  // at tile 3 that is 4 tiles wide covers x = 196 up to 324.
  const Rect sensorRect = Clipped(Rect{tiled.x + chunk.x * size.x, tiled.y + chunk.y * size.y,
                                       chunk.width * size.x, chunk.height * size.y},
                                  tiled);
  if (logging & 0x2) {
    CLogger::Print(
        "PDAF:CH%zu %-10s #%08lld [%04dx%04d @ (%04d, %04d) : %02dx%02d, %03dx%03d px] [SUB "
        "%04dx%04d @ (%04d, %04d) : %02dx%02d @ (%02d, %02d)]\n",
        static_cast<size_t>(index), "FOCUSMAP-", static_cast<long long>(frame.frameIndex),
        tiled.width, tiled.height, tiled.x, tiled.y, counts.x, counts.y, size.x, size.y,
        sensorRect.width, sensorRect.height, sensorRect.x, sensorRect.y, chunk.width, chunk.height,
        chunk.x, chunk.y);
  }
  u.regionIndex = 0xFFFFFFFF;
  u.sensorRect = sensorRect;
  u.tileRect = chunk;
  u.regionRect = tiled;
  u.tilePixels[0] = size.x;
  u.tilePixels[1] = size.y;
  u.regionTiles = counts;
  // Both overrides count from 0 up, and a negative one defers to the tuning. An override of 0 thus
  // turns the correction off even where the tuning asks for it.
  const bool corr =
      focusMapCorrEnable >= 0 ? focusMapCorrEnable != 0 : tuning->focusMapCorrection != 0;
  const uint8_t merge = focusMapMergeOverride >= 0 ? static_cast<uint8_t>(focusMapMergeOverride)
                                                   : tuning->focusMapMergeMethod;
  if (!UpdateSetup(sensor, static_cast<unsigned>(type), kRoiDefault, corr, merge,
                   roiManager->miniMap, u)) {
    task->reset();
    tasks[kSlotFocusMap] = nullptr;
    return 0;
  }
  // False means that the task is not Done yet, as after a non-blocking remote request. It keeps
  // its slot, update buffer and inputs until the answer is handled.
  if (!task->process(static_cast<uint32_t>(type), buffers)) {
    return 1;
  }
  if (task->error == 0) {
    processDoneFocusMap(u);
  }
  // The results in u must be merged before this point: u lies in the task's update buffer, which
  // reset releases. Finalized comes first because its log line still reads that buffer.
  task->setState(Task::Finalized);
  task->reset();
  tasks[kSlotFocusMap] = nullptr;
  return 0;
}

// Fills in all of the map but its entries, with positions relative to the sensor window. It
// overwrites lensPosition, so the caller must shift the kept entries first.
void Channel::FocusMapHeader(const Update& u, const Rect& subset) {
  const PixelEngine::Context& c = ContextOf(u);
  const FrameInfo& f = u.frameInfo;
  const Rect& w = sensor.window;
  auto u16 = [](int64_t v) { return static_cast<uint16_t>(v); };
  auto u8 = [](int64_t v) { return static_cast<uint8_t>(v); };
  focusMap.valid = 1;
  focusMap.sequence = f.sequence;
  focusMap.lensPosition = f.lensPosition;
  focusMap.binX = u16(sensor.binX);
  focusMap.binY = u16(sensor.binY);
  focusMap.activeX = u16(f.activeRect.x - w.x);
  focusMap.activeY = u16(f.activeRect.y - w.y);
  focusMap.activeWidth = u16(f.activeRect.width);
  focusMap.activeHeight = u16(f.activeRect.height);
  focusMap.mapX = u16(u.regionRect.x - w.x);
  focusMap.mapY = u16(u.regionRect.y - w.y);
  focusMap.mapWidth = u16(u.regionRect.width);
  focusMap.mapHeight = u16(u.regionRect.height);
  focusMap.tileWidth = u16(u.tilePixels[0]);
  focusMap.tileHeight = u16(u.tilePixels[1]);
  focusMap.tilesAcross = u8(u.regionTiles.x);
  focusMap.tilesDown = u8(u.regionTiles.y);
  focusMap.subsetX = u8(subset.x);
  focusMap.subsetY = u8(subset.y);
  focusMap.subsetAcross = u8(subset.width);
  focusMap.subsetDown = u8(subset.height);
  focusMap.shiftGain = c.shiftGain;
  focusMap.defocusGain = c.defocusGain;
}

// Merges one finished chunk into the map: kept entries are moved to the new lens position, then
// the header is rewritten, then the chunk's tiles replace theirs. A result that arrives after the
// map went inactive is dropped.
void Channel::processDoneFocusMap(const Update& u) {
  if (sensor.descr == nullptr || focusMapActive == 0) {
    return;
  }
  const PixelEngine::Context& c = ContextOf(u);
  const float s = MapScale(c.defocusGain);
  const int across = u.regionTiles.x;
  const int n = std::clamp(across * u.regionTiles.y, 0, kMapTiles);
  if (focusMap.valid != 0) {
    // Entries past the current tiling are cleared, so that a smaller map leaves no old tiles
    // behind its end.
    std::memset(&focusMap.entries[n], 0, sizeof(FocusMap::Entry) * (kMapTiles - n));
    if (u.frameInfo.lensPosition != focusMap.lensPosition) {
      // The kept entries refer to the old lens position: a move by d steps changes every defocus
      // by -d.
      const float moved = static_cast<float>(u.frameInfo.lensPosition - focusMap.lensPosition);
      // With a defocusGain of 2, s is 128: a lens move from 500 to 503 gives d = 384, and an entry
      // of 1000 becomes 616. The clamp below saturates instead of wrapping.
      const int32_t d = static_cast<int32_t>(std::round(s * moved));
      for (int i = 0; i < n; ++i) {
        focusMap.entries[i].defocus = static_cast<int16_t>(
            std::clamp<int32_t>(focusMap.entries[i].defocus - d, -32768, 32767));
      }
    }
  } else {
    std::memset(focusMap.entries, 0, sizeof focusMap.entries);
  }
  Rect source{};
  Rect target{};
  GetValidUpdateSubset(u, u.regionTiles, source, target);
  FocusMapHeader(u, target);
  const int chunkWidth = u.tileRect.width;
  // Results lie in rows of chunkWidth and entries in rows of across: for a chunk 8 wide and a map
  // 32 across, source tile (1, 1) is result 9 and target tile (5, 2) is entry 69.
  for (int y = 0; y < target.height; ++y) {
    for (int x = 0; x < target.width; ++x) {
      // Every tile is checked against both arrays, not only the subset's first one.
      const int from = (source.x + x) + (source.y + y) * chunkWidth;
      const int to = (target.x + x) + (target.y + y) * across;
      if (from < 0 || from >= static_cast<int>(PixelEngine::kMaxTiles) || to < 0 || to >= n) {
        continue;
      }
      const PixelEngine::Measurement& m = c.output.results[from].focusEngine;
      FocusMap::Entry& e = focusMap.entries[to];
      e.defocus = MapDefocus(m.defocus * s);
      e.samples = Quantised(m.b, 63, 64);
      e.strength = Quantised(m.a, 7, 8);
      e.valid = (m.status & PixelEngine::kStatusValid) != 0;
      e.lowVariation = m.status & PixelEngine::kStatusLowContrast;
      e.flags = m.status >> PixelEngine::kStatusLevelShift;
      // Stored in steps of 1/800: 0.1 gives 80, and values from about 0.32 up saturate at 255.
      // Negative values and NaN fail both tests and give 0.
      const float g = std::round(m.c * 800.0f);
      e.gainError = g > 255.0f ? 255 : g >= 0.0f ? static_cast<uint8_t>(g) : 0;
    }
  }
}

}  // namespace irisk::PDAF
