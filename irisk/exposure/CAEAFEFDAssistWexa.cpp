// The face-weighted exposure's computation: from the frame's tiles, histogram and the tracker's
// faces and bodies, the brightness the loop measures (the AE average) and the one it steers to
// (the AE target), each a blend of a scene value and a face value. Here the computation as its
// list of steps, and its first; the scene's steps are in CAEAFEFDAssistScene.cpp, the face's in
// CAEAFEFDAssistFaces.cpp and the blend's in CAEAFEFDAssistBlend.cpp. Also the face-detection
// record of the frame for a channel, the mapping of its rectangles onto the statistics grid, and
// the motion estimate.

#include "irisk/exposure/CAEAFEFDAssistWexa.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/exposure/CJolvekAETracking.h"
#include "irisk/exposure/fd_exposure_steps.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

// Rewrites the rectangle in place from one channel's view to another's. Channel 0 is the hub: only
// 0 with 1 and 0 with 4 have ratios of their own, one for each direction, so 1 to 4 takes
// ratios[1] to reach 0 and then ratios[2]. Equal channels leave the rectangle as it is.
void normalizeWindow(sFloatRect* rect, uint32_t from, uint32_t to, const float ratios[4]) {
  if (from == to || rect == nullptr) {
    return;
  }
  const auto map = [&](float zoom) {
    sFloatRect out = {};
    CProcWindowService::MapRawNormalizedRect(zoom, rect, &out);
    *rect = out;
  };
  if (from == 0 && to == 1) {
    map(ratios[0]);
  } else if (from == 1 && to == 0) {
    map(ratios[1]);
  } else if (from == 0 && to == 4) {
    map(ratios[2]);
  } else if (from == 4 && to == 0) {
    map(ratios[3]);
  } else {
    normalizeWindow(rect, from, 0, ratios);
    normalizeWindow(rect, 0, to, ratios);
  }
}

// Fills `node` with the face-detection record that serves `channel`. On failure the node is
// zeroed, so a caller that ignores the result reads counts of 0 and no stale faces. A lookup error
// from the service is returned as it came.
int getDpmNode(_sROIInfoNode* node, uint32_t channel, int32_t /*unused*/, int32_t requested,
               const float ratios[4]) {
  CROIService* roi = CROIService::instance;
  if (roi == nullptr) {
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    return -1;
  }
  uint32_t fd = channel;
  // An explicit request wins over the board's configuration. Otherwise a channel in the sync mask
  // reads its master's record, and a negative master falls back to the channel itself. The test
  // against 32 keeps the shift within the mask's width.
  if (requested >= 0) {
    fd = static_cast<uint32_t>(requested);
  } else if (CSystemConfigurator::instance != nullptr && channel < 32 &&
             (CSystemConfigurator::instance->SysConfigGet()->syncChannelMask & (1u << channel)) !=
                 0) {
    const int32_t master = CSystemConfigurator::MasterChannelGet(channel);
    fd = master >= 0 ? static_cast<uint32_t>(master) : channel;
  }
  uint64_t lower = 0;
  uint64_t upper = 0;
  bool extrapolate = false;
  int result = roi->GetIndexByTs(ROI_INDEX_FD, 0, lower, upper, extrapolate, fd);
  if (result == 0) {
    result = roi->GetByIndex(ROI_INDEX_FD, lower, node, fd, false);
  }
  if (result != 0) {
    std::memset(static_cast<void*>(node), 0, sizeof *node);
    return result;
  }
  if (fd != channel) {
    // The clamp bounds this loop only; itemCount stays as read, and CheckedCounts treats a count
    // past the array as 0.
    const uint32_t faces = std::min<uint32_t>(node->itemCount, kROIItems);
    for (uint32_t i = 0; i < faces; ++i) {
      normalizeWindow(&node->items[i].secondaryRect[0], channel, fd, ratios);
    }
    const uint32_t objects = std::min<uint32_t>(node->extraCount, kROIExtraItems);
    for (uint32_t i = 0; i < objects; ++i) {
      normalizeWindow(&node->extras[i].rect[0], channel, fd, ratios);
    }
  }
  return 0;
}

// Takes a rectangle in shares of window 0's output to shares of the statistics grid: to pixels,
// less the crop origin, scaled, less the grid's origin, over the grid's size. With width 4000,
// crop 400, scale 0.5, grid origin 0 and grid width 1600, x = 0.5 gives (2000 - 400) * 0.5 / 1600
// = 0.5. On an early return `out` is untouched.
void MapObjectAbsoluteRectToStats(const sFDStatsGeometry& g, uint32_t channel, uint32_t frame,
                                  const sFloatRect& in, sFloatRect* out) {
  CProcWindowService* windows = CProcWindowService::instance;
  if (windows == nullptr || out == nullptr || g.width == 0 || g.height == 0) {
    return;
  }
  const auto ch = static_cast<uint8_t>(channel);
  sRectSize size = {};
  windows->ProcWindowOutputSizeGet(ch, eProcWindowSize{0}, &size, frame);
  sBTRect crop = {};
  windows->ProcWindowAbsoluteCropGet(ch, eProcWindowCrop{0}, &crop, frame);
  float cx = static_cast<float>(static_cast<int32_t>(crop.x));
  float cy = static_cast<float>(static_cast<int32_t>(crop.y));
  if (!g.skipSecondCrop) {
    sBTRect second = {};
    windows->ProcWindowAbsoluteCropGet(ch, eProcWindowCrop{1}, &second, frame);
    cx += static_cast<float>(static_cast<int32_t>(second.x));
    cy += static_cast<float>(static_cast<int32_t>(second.y));
  }
  // The scale is 16.16 fixed point once shifted: 65536 with a shift of 1 gives 0.5.
  const float sx = static_cast<float>(g.scaleX >> (g.shiftX & 31)) / 65536.0f;
  const float sy = static_cast<float>(g.scaleY >> (g.shiftY & 31)) / 65536.0f;
  // `in` and `out` may be the same rectangle, as in facesAndBodies, so each input field must be
  // read before its output is written.
  const float px = in.x * static_cast<float>(size.width) - cx;
  const float py = in.y * static_cast<float>(size.height) - cy;
  out->x = (sx * px - static_cast<float>(g.x)) / static_cast<float>(g.width);
  out->y = (sy * py - static_cast<float>(g.y)) / static_cast<float>(g.height);
  out->width = sx * in.width * static_cast<float>(size.width) / static_cast<float>(g.width);
  out->height = sy * in.height * static_cast<float>(size.height) / static_cast<float>(g.height);
}

namespace fd_exposure {

void startOfFrame(sFDFrame& f, sBodyDebug* bodyDebug, bool reset) {
  sCAEFDExposureState* state = f.state;
  if (f.debug != nullptr) {
    *f.debug = {};
  }
  // A reset starts the state over; otherwise the frame counts on.
  if (reset) {
    *state = {};
    state->lastSceneAverage = 1;
    state->lastSceneAverageExact = 1.0f;
    state->lastAeAverage = 1;
    state->lastAeAverageExact = 1.0f;
  } else {
    ++state->frameID;
  }
  FD_EXPOSURE_LOG(
      f, "BDAE[%d]:xxx firstFrame %d state->frameID %d resetFlag %d faceWeightMultiplier %f\n\n",
      f.ch, f.in.firstFrame, state->frameID, reset, f.in.faceWeightMultiplier);
  if (bodyDebug != nullptr) {
    *bodyDebug = {};
  }
  // May be null; facesAndBodies then skips tracking.
  f.tracker = getJOLVEKTrackerForChannel(f.in.channel);
  if (f.tracker != nullptr && reset) {
    f.tracker->reset();
  }
  // 0x300 is set on each frame; debugFlags of 12, for example, gives 0x130E.
  setJOLVEKv2DebugFlags(0x300 | ((f.in.debugFlags & 4) != 0 ? 0x00E : 0) |
                        ((f.in.debugFlags & 8) != 0 ? 0x1000 : 0));
  // Track sets this weight only when the tracker reports no error. Without the zero here, a frame
  // with no tracker or a failed one would carry the caller's earlier value into darkAndBrightFace.
  f.nonF->faceWeight = 0;
  FD_EXPOSURE_LOG(f, "BDAE[%d]:faceCnt %d\n", f.ch, f.in.faceCount);
  for (uint32_t i = 0; f.logs && f.in.faces != nullptr && i < std::min(f.in.faceCount, kFdMaxFaces);
       ++i) {
    const uint32_t* face = f.in.faces[i];
    FD_EXPOSURE_LOG(f, "BDAE[%d]:%f %f\n", f.ch, face[2] / 16.0, face[3] / 16.0);
    FD_EXPOSURE_LOG(f, "BDAE[%d]:%d %d %d %d region %d %d\n", f.ch, face[0], face[1], face[2],
                    face[3], f.in.geometry.width, f.in.geometry.height);
  }
}

}  // namespace fd_exposure

void computeExposureParameters(const sFDComputeInputs& in, sCAEFDExposureState* state,
                               sCAEFDExposureParameters* params, sFDAEExposureDebugParams* debug,
                               sCAEFDDeepShadowOutput* deepShadow, uint32_t* aeAverage,
                               uint32_t* aeTarget, int32_t prevTrimmedScale,
                               sNonFilterParameters* nonF, sBodyDebug* bodyDebug, bool* reset,
                               float* ltmFaceAdjustRatio) {
  using namespace fd_exposure;
  sFDFrame f{.in = in,
             .state = state,
             .params = params,
             .debug = debug,
             .nonF = nonF,
             .bodyDebug = bodyDebug != nullptr ? bodyDebug->words : nullptr,
             .logs = (in.debugFlags & 4) != 0,
             .ch = in.channel,
             .tracker = nullptr};
  // The order matters. sceneAverage gives the exposure change that the tracker needs in
  // facesAndBodies, and darkAndBrightFace needs the face weight from there as well as the
  // histogram and scene target from sceneKeyAndTarget.
  startOfFrame(f, bodyDebug, *reset);
  sceneAverage(f);
  facesAndBodies(f, bodyDebug, deepShadow);
  sceneKeyAndTarget(f, prevTrimmedScale);
  darkAndBrightFace(f);
  faceStatus(f);
  smoothingTheBlend(f, *reset);
  blend(f);
  // Last reader of the reset request, which is cleared just after, so one request restarts one
  // frame only.
  changeLimit(f, *reset);
  *reset = false;
  stateUpdate(f);
  *aeAverage = static_cast<uint32_t>(std::max(f.aeAverage, 0));
  *aeTarget = static_cast<uint32_t>(std::max(f.aeTarget, 0));
  *ltmFaceAdjustRatio = toneMappingRatio(f);
}

// Estimates the shift between two grids by Lucas-Kanade, each axis solved on its own without the
// cross term. A positive shift means the content moved towards higher indices. Returns 0, with
// zero shifts, when either axis has no gradient; fewer than five rows or columns end there too, as
// the loops never run.
int computeLKOF(float* outX, float* outY, const MotionGrid& previous, const MotionGrid& current,
                int32_t rows, int32_t cols) {
  rows = std::min<int32_t>(rows, kMotionRows);
  cols = std::min<int32_t>(cols, kMotionColumns);
  float gxx = 0;
  float gyy = 0;
  float bx[3][3] = {};  // by shift (sy + 1, sx + 1)
  float by[3][3] = {};
  for (int32_t y = 2; y <= rows - 3; ++y) {
    // The margin of two tiles is the reach of the gradient's outer taps.
    for (int32_t x = 2; x <= cols - 3; ++x) {
      // Five-point derivative, left 12 times too large: a slope of 1 per tile gives 12. The
      // divisions by 144 and 12 after the loops undo it.
      const float gx =
          current[y][x - 2] - 8 * current[y][x - 1] + 8 * current[y][x + 1] - current[y][x + 2];
      const float gy =
          current[y - 2][x] - 8 * current[y - 1][x] + 8 * current[y + 1][x] - current[y + 2][x];
      gxx += gx * gx;
      gyy += gy * gy;
      // Sums for all nine one-tile shifts are gathered in this single pass, so the refinement
      // below never returns to the grids.
      for (int sy = -1; sy <= 1; ++sy) {
        for (int sx = -1; sx <= 1; ++sx) {
          const float d = previous[y + sy][x + sx] - current[y][x];
          bx[sy + 1][sx + 1] += gx * d;
          by[sy + 1][sx + 1] += gy * d;
        }
      }
    }
  }
  gxx /= 144;
  gyy /= 144;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      bx[i][j] /= 12;
      by[i][j] /= 12;
    }
  }
  *outX = *outY = 0;
  // Written as negations so that a NaN stops here too, before the divisions.
  if (!(gxx > 0) || !(gyy > 0)) {
    return 0;
  }
  float dx = bx[1][1] / gxx;
  float dy = by[1][1] / gyy;
  // The sums reach one tile each way, so refinement ends once either shift leaves that range, and
  // the last estimate is returned as it stands.
  for (int k = 0; k < 5 && dx > -1 && dx < 1 && dy > -1 && dy < 1; ++k) {
    const float ax = std::fabs(dx);
    const float ay = std::fabs(dy);
    const int sx = dx >= 0 ? -1 : 1;
    const int sy = dy >= 0 ? -1 : 1;
    // Interpolates the sums as if `previous` were sampled at minus the current shift. On a ramp of
    // 10 per tile moved by 0.5, the first estimate is 0.5 and the residual here is 0.5 * 5 - 0.5 *
    // 5 = 0, so it holds.
    const auto at = [&](const float(&b)[3][3]) {
      return (1 - ax) * (1 - ay) * b[1][1] + (1 - ax) * ay * b[sy + 1][1] +
             ax * (1 - ay) * b[1][sx + 1] + ax * ay * b[sy + 1][sx + 1];
    };
    // ax and ay were fixed before this update, so both axes step from the same point.
    dx += at(bx) / gxx;
    dy += at(by) / gyy;
  }
  *outX = dx;
  *outY = dy;
  return 1;
}

// motionCount is the stride of a tile's record in 16-bit elements, and the buffer must hold one
// record for each tile of the grid. When the inputs are refused, dx and dy are not written, so
// check `valid` first.
void computeMotionParameters(const uint16_t* motionData, uint32_t motionCount,
                             sCAEFDExposureState* state, float* dx, float* dy, bool* valid,
                             MotionGrid& previous, MotionGrid& current) {
  *valid = false;
  // Each tile's record must reach the element that holds its value.
  constexpr uint32_t kValue = 3;
  if (motionData == nullptr || state == nullptr || motionCount <= kValue) {
    return;
  }
  for (unsigned r = 0; r < kMotionRows; ++r) {
    for (unsigned c = 0; c < kMotionColumns; ++c) {
      const uint16_t v = motionData[(kMotionColumns * r + c) * motionCount + kValue];
      current[r][c] = v;
      // The stored grid must be copied out before the next line replaces it with this frame's.
      previous[r][c] = state->motionGrid[r][c];
      state->motionGrid[r][c] = v;
    }
  }
  *dx = *dy = 0;
  // Frame 0 has no earlier grid to compare with: it reports zero motion, as valid.
  if (state->frameID != 0) {
    float hx = 0;
    float hy = 0;
    if (computeLKOF(&hx, &hy, previous, current, kMotionRows, kMotionColumns) == 0) {
      // The stored grid is already this frame's, so its frame number must follow even though no
      // motion was found; the next gap is counted from here.
      state->motionFrameID = state->frameID;
      return;
    }
    // Motion over several frames is shared out per frame: 0.6 tiles over a gap of 3 gives 0.2.
    const uint32_t gap = uint32_t{state->frameID} - state->motionFrameID;
    *dx = gap <= 1 ? hx : hx / static_cast<float>(gap);
    *dy = gap <= 1 ? hy : hy / static_cast<float>(gap);
  }
  state->motionFrameID = state->frameID;
  *valid = true;
}

}  // namespace irisk
