// The blur metric's regions: which pyramid level to measure, the three focus regions of every
// level ("DEFAULT", the centre of the frame; "FD", the face in window 0; "TTF", the touch-focus
// grid of the 16 windows), a grid of power-of-two tiles over each, and each region's blur
// threshold, a line in the lux level scaled down for regions smaller than the default one.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "irisk/blur/blur_context.h"
#include "vrm/log/CLogger.h"

namespace irisk::BlurM {
namespace {

using vrm::CLogger;

// The level choice: the largest level whose area is at least 0.3 of this many pixels.
constexpr float kReferenceArea = 562900.0f;
constexpr float kLevelRatio = 0.3f;
constexpr double kLargestTileEdge = 256.0;
constexpr float kThresholdCap = 30.0f;
constexpr uint32_t kPermille = 1000;
// A face whose quarter sub-window covers more than this many pixels is not measured at a level.
constexpr double kLargestFaceSubWindow = 65536.0;

// The threshold lines, as the tuning gave them in single precision.
constexpr float kSlopeChannel1 = std::bit_cast<float>(0x3F75160Au);      // 0.9573675
constexpr float kInterceptChannel1 = std::bit_cast<float>(0xBFF7C136u);  // -1.9355838
constexpr float kSlopeOther = std::bit_cast<float>(0x3F86ADB4u);         // 1.052176
constexpr float kInterceptOther = std::bit_cast<float>(0x40AA7033u);     // 5.326196

// The largest tile grid of each slot: the default region is five by three, the others four by four.
constexpr double kMaxTilesX[kBlurMRegions] = {5, 4, 4, 0};
constexpr double kMaxTilesY[kBlurMRegions] = {3, 4, 4, 0};

/// What the log prints of one region of one level.
struct sRegion {
  double x0, y0, x1, y1, width, height, subWidth, subHeight;
};

bool Logging(const Context& ctx) { return (ctx.logFlags & 1) != 0; }

uint8_t LevelChoice(const Context& ctx) {
  float ratio[kInputs];
  for (uint32_t k = 0; k < kInputs; ++k) {
    const uint32_t area = ctx.inputs[k].width * ctx.inputs[k].height;
    ratio[k] = static_cast<float>(area) / kReferenceArea;
  }
  if (ratio[0] < kLevelRatio || ratio[1] < kLevelRatio) {
    return 0;
  }
  return ratio[2] >= kLevelRatio ? 2 : 1;
}

/// A region from two corners of the windows, in whole pixels of a W x H level.
sRegion WindowRegion(uint32_t W, uint32_t H, uint32_t sx, uint32_t sy, uint32_t ex, uint32_t ey,
                     double subDivisor) {
  const uint32_t x0 = W * sx / kPermille;
  const uint32_t y0 = H * sy / kPermille;
  const uint32_t x1 = W * ex / kPermille;
  const uint32_t y1 = H * ey / kPermille;
  const double width = static_cast<double>(x1 - x0);
  const double height = static_cast<double>(y1 - y0);
  return {static_cast<double>(x0),
          static_cast<double>(y0),
          static_cast<double>(x1),
          static_cast<double>(y1),
          width,
          height,
          width / subDivisor,
          height / subDivisor};
}

double RoundToWhole(double value) { return std::round(static_cast<float>(value)); }

float Threshold(const Context& ctx, uint32_t slot, double subArea, double defaultArea) {
  const float slope = ctx.regions.thresholdSlope;
  const float intercept = ctx.regions.thresholdIntercept;
  float t = intercept + slope * static_cast<float>(ctx.lux);
  if (subArea < defaultArea) {
    t = static_cast<float>(static_cast<double>(t) * (subArea / defaultArea));
  }
  t = std::min(t, kThresholdCap);
  const bool small = slot == kSlotFace || slot == kSlotTouch;
  if (ctx.channel == 1 && (ctx.lux < 31 || small || t < 1.0f)) {
    return ctx.lux < 31 ? 0.15f : small ? 0.2f : 0.4f;
  }
  if (ctx.channel == 0 && (ctx.lux < 6 || small || t < 4.0f)) {
    return ctx.lux < 6 ? 0.4f : small ? 0.5f : 4.0f;
  }
  return t;
}

void LogRegion(const Context& ctx, size_t level, uint32_t W, uint32_t H, uint32_t slot,
               const sBlurMLevelDesc& d) {
  CLogger::Print(
      "BlurM: CH%d #%08d PyrLvl[%zu]UseLvl[%d]:%dx%d [%.2f %.2f %.2f %.2f %.2f %.2f %.2f %.2f] - "
      "%s:%.2fx%.2f\n",
      ctx.channel, static_cast<int>(ctx.frameNumber), level, ctx.regions.usedLevel,
      static_cast<int>(W), static_cast<int>(H), d.x0[slot], d.y0[slot], d.x1[slot], d.y1[slot],
      d.width[slot], d.height[slot], d.subWinWidth[slot], d.subWinHeight[slot], SlotName(slot),
      d.maxTilesX[slot], d.maxTilesY[slot]);
  CLogger::Print("BlurM: blurTh = %f (lux = %d)\n", static_cast<double>(d.blurThreshold[slot]),
                 ctx.lux);
  const auto edges = [](const char* count, const char* open, int n, const double* e) {
    CLogger::Print(count, n);
    CLogger::Print("%s", open);
    for (int i = 0; i < std::clamp(n, 0, static_cast<int>(kBlurMTiles)); ++i) {
      CLogger::Print("BlurM: %.2f\n", e[i]);
    }
    CLogger::Print("BlurM: \n ");
    CLogger::Print("BlurM: ];\n");
  };
  edges("BlurM: AFTile_TileNumX = %d\n", "BlurM: AFTile_TileStartX = [\n", d.tilesX[slot],
        d.tileStart[slot].x);
  edges("BlurM: AFTile_TileNumY = %d\n", "BlurM: AFTile_TileStartY = [\n", d.tilesY[slot],
        d.tileStart[slot].y);
  CLogger::Print("BlurM: AFTile = [\n");
  const int rows = std::clamp(d.tilesY[slot], 0, static_cast<int>(kBlurMTiles));
  const int columns = std::clamp(d.tilesX[slot], 0, static_cast<int>(kBlurMTiles));
  for (int ty = 0; ty < rows; ++ty) {
    for (int tx = 0; tx < columns; ++tx) {
      CLogger::Print("BlurM: [%.2f, %.2f, %.2f, %.2f];\n", d.tileStart[slot].x[tx],
                     d.tileStart[slot].y[ty], d.tileWidth[slot], d.tileHeight[slot]);
    }
  }
  CLogger::Print("BlurM: ];\n");
}

/// The regions of one level, written into `d`.
void PrepareLevel(const Context& ctx, size_t level, sBlurMLevelDesc& d) {
  const uint32_t W = ctx.inputs[level].width;
  const uint32_t H = ctx.inputs[level].height;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.enabled[kSlotDefault] = 1;
  for (uint32_t s = 0; s < kBlurMRegions; ++s) {
    d.blurThreshold[s] = kThresholdCap;
    d.maxTilesX[s] = kMaxTilesX[s];
    d.maxTilesY[s] = kMaxTilesY[s];
  }

  // The centred default window, 22.5 % to 77.5 % across and 28 % to 72 % down, in f32.
  const float x0 = static_cast<float>(W) * 0.45f * 0.5f;
  const float x1 = static_cast<float>(W) * 0.55f + x0;
  const float y0 = static_cast<float>(H) * 0.56f * 0.5f;
  const float y1 = static_cast<float>(H) * 0.44f + y0;
  sRegion regions[kBlurMRegions] = {};
  regions[kSlotDefault] = {x0, y0, x1, y1, 0, 0, 0, 0};
  sRegion& def = regions[kSlotDefault];
  def.width = def.x1 - def.x0;
  def.height = def.y1 - def.y0;
  def.subWidth = def.width / kMaxTilesX[kSlotDefault];
  def.subHeight = def.height / kMaxTilesY[kSlotDefault];

  if (ctx.isFace != 0) {
    const sRegion face = WindowRegion(W, H, ctx.sx[0], ctx.sy[0], uint32_t{ctx.sx[0]} + ctx.w[0],
                                      uint32_t{ctx.sy[0]} + ctx.h[0], 4.0);
    if (face.subWidth * face.subHeight <= kLargestFaceSubWindow) {
      regions[kSlotFace] = face;
      d.enabled[kSlotFace] = 1;
    }
  }
  if (ctx.isTouch != 0) {
    const uint32_t last = kWindows - 1;
    regions[kSlotTouch] =
        WindowRegion(W, H, ctx.sx[0], ctx.sy[0], uint32_t{ctx.sx[last]} + ctx.w[last],
                     uint32_t{ctx.sy[last]} + ctx.h[last], 4.0);
    d.enabled[kSlotTouch] = 1;
  }

  double defaultArea = 0.0;
  for (uint32_t s = 0; s < kBlurMRegions; ++s) {
    if (d.enabled[s] == 0) {
      continue;
    }
    const sRegion& r = regions[s];
    d.x0[s] = RoundToWhole(r.x0);
    d.y0[s] = RoundToWhole(r.y0);
    d.x1[s] = RoundToWhole(r.x1);
    d.y1[s] = RoundToWhole(r.y1);
    d.width[s] = RoundToWhole(r.width);
    d.height[s] = RoundToWhole(r.height);
    d.subWinWidth[s] = RoundToWhole(r.subWidth);
    d.subWinHeight[s] = RoundToWhole(r.subHeight);
    createROI(W, H, d.x0[s], d.y0[s], d.x1[s], d.y1[s], d.maxTilesX[s], d.maxTilesY[s],
              &d.subWinWidth[s], &d.subWinHeight[s], &d.tilesX[s], &d.tilesY[s], &d.tileWidth[s],
              &d.tileHeight[s], d.tileStart[s].x, d.tileStart[s].y, ctx.logFlags);
    if (s == kSlotDefault) {
      defaultArea = d.width[s] * d.height[s];
    }
    d.blurThreshold[s] = Threshold(ctx, s, d.subWinWidth[s] * d.subWinHeight[s], defaultArea);
    // On the level that is measured, a tile wider or taller than the level would start before
    // the plane, and one of more pixels than the working arrays hold would run over them: such a
    // region is not measured.
    const double tileArea = d.tileWidth[s] * d.tileHeight[s];
    const bool measured = level == ctx.regions.usedLevel;
    if (measured && (tileArea > kLargestTilePixels || d.tileWidth[s] > W || d.tileHeight[s] > H)) {
      CLogger::Print("BlurM: CH%d #%08d PyrLvl[%zu] %s disabled: tile %.0fx%.0f on %dx%d\n",
                     ctx.channel, static_cast<int>(ctx.frameNumber), level, SlotName(s),
                     d.tileWidth[s], d.tileHeight[s], static_cast<int>(W), static_cast<int>(H));
      d.enabled[s] = 0;
      continue;
    }
    if (Logging(ctx)) {
      LogRegion(ctx, level, W, H, s, d);
    }
  }
}

}  // namespace

const char* SlotName(uint32_t slot) {
  switch (slot) {
    case kSlotDefault:
      return "DEFAULT";
    case kSlotFace:
      return "FD";
    case kSlotTouch:
      return "TTF";
    default:
      return "OTHER";
  }
}

void createROI(double width, double height, double x0, double y0, double x1, double y1,
               double maxTilesX, double maxTilesY, double* subWinWidth, double* subWinHeight,
               int* tilesX, int* tilesY, double* tileWidth, double* tileHeight, double* startX,
               double* startY, unsigned char log) {
  struct sAxis {
    double extent, first, last, maxTiles;
    double* subWindow;
    int* count;
    double* tile;
    double* starts;
    double margin;
  };
  sAxis axes[2] = {{width, x0, x1, maxTilesX, subWinWidth, tilesX, tileWidth, startX, 0.0},
                   {height, y0, y1, maxTilesY, subWinHeight, tilesY, tileHeight, startY, 0.0}};
  for (sAxis& a : axes) {
    const double s = *a.subWindow - std::fmod(*a.subWindow, 2.0);
    *a.subWindow = s;
    const double p =
        std::min(std::pow(2.0, std::ceil(std::log(s) / std::log(2.0))), kLargestTileEdge);
    *a.tile = p;
    a.margin = (p - s) * 0.5;
    double e = std::trunc(a.first - a.margin);
    const double E = a.last + a.margin;
    int n = 0;
    if (!(E < e)) {
      a.starts[n++] = e;
      while (static_cast<double>(n) != a.maxTiles && n < static_cast<int>(kBlurMTiles)) {
        e = std::trunc(e + s);
        if (!(E >= e)) {
          break;
        }
        a.starts[n++] = e;
      }
    }
    *a.count = n;
    for (int i = 0; i < n; ++i) {
      if (a.starts[i] < 0.0) {
        a.starts[i] = 0.0;
      }
      if (a.starts[i] + p > a.extent) {
        a.starts[i] = a.extent - p;
      }
    }
  }
  if ((log & 1) == 0) {
    return;
  }
  CLogger::Print("BlurM: AFTile_subWinWidth = %f\n", *subWinWidth);
  CLogger::Print("BlurM: AFTile_subWinHeight = %f\n", *subWinHeight);
  CLogger::Print("BlurM: AFTile_subWinWidthNearestPow2 = %f\n", *tileWidth);
  CLogger::Print("BlurM: AFTile_subWinHeightNearestPow2 = %f\n", *tileHeight);
  CLogger::Print("BlurM: AFTile_superWidthPow2Adjust = %f\n", axes[0].margin);
  CLogger::Print("BlurM: AFTile_superHeightPow2Adjust = %f\n", axes[1].margin);
  // Without a tile on an axis there is no span to measure; 0 is printed.
  const auto span = [](const sAxis& a) {
    return *a.count > 0 ? a.starts[*a.count - 1] + *a.tile - a.starts[0] + 1 : 0.0;
  };
  CLogger::Print("BlurM: AFTile_superWidthAdjust = %f\n", span(axes[0]));
  CLogger::Print("BlurM: AFTile_superHeightAdjust = %f\n", span(axes[1]));
}

void Prepare(Context* ctx) {
  ctx->version = kVersion;
  ctx->version2 = kVersion;
  ctx->result = kResultPrepared;
  sRegions& r = ctx->regions;
  r.channel = ctx->channel;
  r.frameNumber = ctx->frameNumber;
  r.lensPosition = ctx->lensPosition;
  r.lensUpdatePending = ctx->lensUpdatePending;
  r.lux = ctx->lux;
  r.isDefault = ctx->isDefault;
  r.isFace = ctx->isFace;
  r.isTouch = ctx->isTouch;
  r.usedLevel = LevelChoice(*ctx);
  const bool channel1 = ctx->channel == 1;
  r.thresholdSlope = channel1 ? kSlopeChannel1 : kSlopeOther;
  r.thresholdIntercept = channel1 ? kInterceptChannel1 : kInterceptOther;
  for (size_t level = 0; level < kInputs; ++level) {
    // The level descriptions lie at multiples of 8 from the record's start, so their doubles are
    // aligned in a context that is.
    PrepareLevel(*ctx, level, r.level[level]);
  }
}

}  // namespace irisk::BlurM
