// The engine's entries and the kernel's frame.
#include <algorithm>
#include <cstring>

#include "irisk/pdaf/engine/band_stage.h"
#include "irisk/pdaf/engine/cursors.h"
#include "irisk/pdaf/engine/pixel_engine.h"
#include "irisk/pdaf/engine/shift_map.h"
#include "irisk/pdaf/engine/stage3.h"
#include "irisk/pdaf/engine/tile_statistics.h"

namespace irisk::PDAF::PixelEngine {
namespace {

// Every run starts from a cleared output, except for the gain errors of the region's other tiles
// that the channel put into the flare record before the job: the engine's own are added after
// them, so that the frame's flare level counts the whole region.
void PrepareOutput(Context& context) {
  Output::Flare& flare = context.output.flare;
  const uint16_t kept = std::min<uint16_t>(flare.count, kMaxFlareValues);
  float values[kMaxFlareValues];
  std::memcpy(values, flare.values, kept * sizeof(float));
  std::memset(&context.output, 0, sizeof context.output);
  flare.count = kept;
  std::memcpy(flare.values, values, kept * sizeof(float));
  context.output.lensPosition = context.lensPosition;
}

}  // namespace

void Kernel(const uint8_t* const fpcLines[2], const uint8_t* const afeLines[2], Context* context) {
  Context& c = *context;
  if (c.inputType <= kInputAfeDual) {
    const Family family = c.inputType <= kInputFpcAfeDual ? Family::kFpcAfe : Family::kAfeOnly;
    StreamCursor cursors[2];
    InitCursors(c, family, fpcLines, afeLines, cursors);
    AccumulateTileStatistics(c, family, cursors);
    RunBandStage(c, family, fpcLines, afeLines);
  }
  RunStage3(c);
  ProjectMiniMap(context);
}

void Process_x1(const uint8_t* plane, Context* context) {
  PrepareOutput(*context);
  if (context->inputType == kInputShiftMap) {
    if (context->shiftMapEnable != 0) {
      EvaluateShiftMap(plane, *context);
      ProjectMiniMap(context);
    }
  } else if (context->inputType == kInputAfe) {
    const uint8_t* const fpc[2] = {nullptr, nullptr};
    const uint8_t* const afe[2] = {plane, nullptr};
    Kernel(fpc, afe, context);
  }
}

void Process_x2(const uint8_t* plane1, const uint8_t* plane2, Context* context) {
  PrepareOutput(*context);
  if (context->inputType == kInputAfeDual) {
    const uint8_t* const fpc[2] = {nullptr, nullptr};
    const uint8_t* const afe[2] = {plane1, plane2};
    Kernel(fpc, afe, context);
  } else if (context->inputType == kInputFpcAfe) {
    const uint8_t* const fpc[2] = {plane1, nullptr};
    const uint8_t* const afe[2] = {plane2, nullptr};
    Kernel(fpc, afe, context);
  }
}

void Process_x4(const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3,
                const uint8_t* plane4, Context* context) {
  PrepareOutput(*context);
  if (context->inputType == kInputFpcAfeDual) {
    const uint8_t* const fpc[2] = {plane1, plane3};
    const uint8_t* const afe[2] = {plane2, plane4};
    Kernel(fpc, afe, context);
  }
}

}  // namespace irisk::PDAF::PixelEngine
