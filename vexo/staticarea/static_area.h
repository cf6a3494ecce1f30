// Static-area low QP. Macroblocks whose neighbourhood has needed no residual for a few frames are
// coded at a lower QP once, and then pay for themselves as references. The pipe reports a bitmap of
// such macroblocks for some frames; the bitmaps are counted up and turned into a map of flags.
#pragma once

#include <cstdint>

#include "vexo/abi/picture_params.h"

namespace vexo {

struct sCommonParams;

/// A bitmap or map has one bit for each cell, and starts each row on a new word.
inline constexpr uint32_t BITMAP_16X16_BUF_SIZE_IN_WORDS = 1088;
inline constexpr uint32_t BITMAP_BLOCK_BUF_SIZE_IN_WORDS = 272;
using StaticAreaMap = uint32_t[BITMAP_16X16_BUF_SIZE_IN_WORDS];

/// The static-area task makes a map from this many bitmaps, the first of which starts its period.
inline constexpr uint32_t kBitmapsPerStaticMap = 3;

struct sCbp0FlagBuf {
  bool startsPeriod;
  uint32_t frameValue;  // reported back with the period's map
  uint32_t* bitmap;
};

/// From the controller to the static-area task. Each side moves only its own index.
struct _CavlcCbp0FlagBufQueueType {
  static constexpr uint32_t kEntries = 7;

  volatile uint32_t producer;  // the entry to fill next
  volatile uint32_t consumer;  // the entry consumed last
  sCbp0FlagBuf entries[kEntries];
};

/// What the static-area task works on and publishes.
struct sStaticAreaTaskState {
  _CavlcCbp0FlagBufQueueType queue;
  StaticAreaMap bitmaps[_CavlcCbp0FlagBufQueueType::kEntries];
  uint32_t periodFrames;  // counted so far; 4 once the period's map is made
  volatile uint32_t mapReady;
  volatile uint32_t reportedFrameValue;
  uint32_t flaggedMbs;
  StaticAreaMap map;

  // Kept by the H.264 controller where a cycle of non-droppable frames decides when a map is due:
  // the bitmaps of the current period queued since the controller last took a map (0 until a
  // period starts), and the frame value of that period, which the task reports with its map. The
  // controller waits for a map only when the task has been given the whole period, and then for
  // that period's own map, not for an older one whose signal it never took.
  uint32_t periodBitmapsQueued;
  uint32_t periodFrameValue;
};

struct sStaticAreaState {
  eStaticAreaCommand command;
  uint32_t hostCountThreshold;  // H.264 keeps it from the frame; nothing acts on it

  /// Two bits for each cell: in how many of the sampled frames it had no residual.
  uint64_t counts[BITMAP_16X16_BUF_SIZE_IN_WORDS];
  bool bCbp0CntBufReset;  // a map has been sent, so the next bitmap replaces the counts

  // Which counters CalcAccumCPB0CntNMbs looks at, and for what. Nothing sets them.
  uint32_t countThresholdMode;
  uint64_t columnMasks[8];

  StaticAreaMap sentMap;  // what the motion-estimation micro-CPU was last given
  sStaticAreaTaskState task;
};

void InitCbp0FlagBufQueue(_CavlcCbp0FlagBufQueueType* queue, StaticAreaMap* memory);

/// Null when the queue is full.
sCbp0FlagBuf* TryGetEmptyCbp0FlagBufFromQueue(_CavlcCbp0FlagBufQueueType* queue);

/// Publishes the entry that was filled. -1 when the queue is full.
int GetEmptyCbp0FlagBufFromQueueDone(_CavlcCbp0FlagBufQueueType* queue);

/// Counts one frame's bitmap; without `add` the counts start again from it.
void AccumulateCbp0Cnts(sCommonParams* params, const uint32_t* bitmap, bool add);

/// Turns the counts into the task's map, or into the sent map and the micro-CPU's copy of it.
void CalculateLowerMbQpFlag(sCommonParams* params);

}  // namespace vexo
