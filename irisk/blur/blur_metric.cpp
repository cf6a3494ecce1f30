// The blur metric of a prepared context: for every tile of every enabled region of the used level,
// two sharpness values (the mean strength of the thresholded edges at the first and the second
// scale of the Haar transform) and the blur decision of the edge-type comparison, the share of
// sharp edges (`blurConf`) and the share of gradual edges that are blurred (`blurExtent`).
//
// Everything lives inside the context, so that the host can run the same computation on the same
// bytes; nothing is allocated, and nothing outside the context and the level's plane is touched.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/blur/blur_context.h"
#include "vrm/log/CLogger.h"

namespace irisk::BlurM {
namespace {

using vrm::CLogger;

constexpr int kLargestTileEdge = 256;
constexpr float kSharpnessScale = 0.0625f;  // back from 1/16 luma steps

/// One region's grid, read by value out of the packed context.
struct sGrid {
  int tileWidth, tileHeight;
  int tilesX, tilesY;
  int startX[kBlurMTiles];
  int startY[kBlurMTiles];
};

sGrid GridOf(const Context& ctx, uint32_t level, uint32_t slot) {
  const sBlurMLevelDesc& d = ctx.regions.level[level];
  sGrid g{};
  g.tileWidth = base::SaturatingCast<int>(d.tileWidth[slot]);
  g.tileHeight = base::SaturatingCast<int>(d.tileHeight[slot]);
  g.tilesX = std::clamp<int>(d.tilesX[slot], 0, kBlurMTiles);
  g.tilesY = std::clamp<int>(d.tilesY[slot], 0, kBlurMTiles);
  for (uint32_t i = 0; i < kBlurMTiles; ++i) {
    g.startX[i] = base::SaturatingCast<int>(d.tileStart[slot].x[i]);
    g.startY[i] = base::SaturatingCast<int>(d.tileStart[slot].y[i]);
  }
  return g;
}

/// Whether a P x Q tile at (x, y) lies inside the plane and fits the working arrays.
bool TileFits(const sPyramidInput& input, int x, int y, int P, int Q) {
  if (P < 0 || Q < 0 || P > kLargestTileEdge || Q > kLargestTileEdge ||
      P * Q > static_cast<int>(kLargestTilePixels) || x < 0 || y < 0) {
    return false;
  }
  if (P == 0 || Q == 0) {
    return true;
  }
  const uint64_t end = uint64_t{input.stride} * static_cast<uint64_t>(y + Q - 1) +
                       static_cast<uint64_t>(x) + static_cast<uint64_t>(P);
  return static_cast<uint64_t>(x + P) <= input.stride && end <= input.length;
}

/// The mean strength, in luma steps, of the positive values of a map; 0 when there are none.
float Sharpness(const short* map, int count) {
  int32_t sum = 0;
  int positive = 0;
  for (int i = 0; i < count; ++i) {
    if (map[i] > 0) {
      sum = base::WrappingAdd<int32_t>(sum, map[i]);
      ++positive;
    }
  }
  if (positive == 0) {
    return 0.0f;
  }
  return static_cast<float>(sum) * kSharpnessScale / static_cast<float>(positive);
}

/// The largest of each 2 x 2 block of the level-1 map, into the level-2 grid.
void Pool(sBuffers& b, int W1, int H1, int W2) {
  for (int r = 0; r < (H1 + 1) / 2; ++r) {
    for (int c = 0; c < (W1 + 1) / 2; ++c) {
      b.pooling[0] = b.th1[(2 * r) * W1 + 2 * c];
      b.pooling[1] = b.th1[(2 * r) * W1 + 2 * c + 1];
      b.pooling[2] = b.th1[(2 * r + 1) * W1 + 2 * c];
      b.pooling[3] = b.th1[(2 * r + 1) * W1 + 2 * c + 1];
      b.xmax[r * W2 + c] = *std::max_element(b.pooling, b.pooling + 4);
    }
  }
}

void LogInputs(const Context& ctx, const unsigned char** levels) {
  CLogger::Print("BlurM: #%08d (%4d x %4d) inputCount = %d\n", static_cast<int>(ctx.frameNumber),
                 static_cast<int>(ctx.frameWidth), static_cast<int>(ctx.frameHeight),
                 static_cast<int>(ctx.inputCount));
  for (size_t i = 0; i < kInputs && i < ctx.inputCount; ++i) {
    const sPyramidInput& in = ctx.inputs[i];
    CLogger::Print("BlurM: input[%zu] = %p (level = %d) %d x %d, stride = %d, size = %d\n", i,
                   static_cast<const void*>(levels[i]), in.level, static_cast<int>(in.width),
                   static_cast<int>(in.height), static_cast<int>(in.stride),
                   static_cast<int>(in.length));
    if (levels[i] == nullptr || in.width < 4 || in.height < 4 ||
        uint64_t{in.stride} * in.height > in.length) {
      continue;
    }
    const auto row = [&](uint32_t r) {
      const unsigned char* p = levels[i] + uint64_t{in.stride} * r;
      const uint32_t w = in.width;
      CLogger::Print("BlurM: %3d %3d %3d %3d ... %3d %3d %3d %3d\n", p[0], p[1], p[2], p[3],
                     p[w - 4], p[w - 3], p[w - 2], p[w - 1]);
    };
    for (uint32_t r = 0; r < 4; ++r) {
      row(r);
    }
    CLogger::Print("BlurM: ... ... ... ... ... ... ... ... ...\n");
    for (uint32_t r = in.height - 4; r < in.height; ++r) {
      row(r);
    }
  }
}

void LogArray(const char* header, const short* data, int width, int height) {
  CLogger::Print("%s", header);
  print2dRoiDBL(data, 0, 0, width, height, width);
  CLogger::Print("BlurM: ];\n");
}

void LogOutputs(const Context& ctx) {
  const uint32_t level = ctx.regionsCopy.usedLevel;
  if (level >= kInputs) {
    return;
  }
  const char* const names[kBlurMMetrics] = {"BlurM: sharpnessL1 = [\n", "BlurM: sharpnessL2 = [\n",
                                            "BlurM: blurConf = [\n", "BlurM: blurExtent = [\n"};
  for (uint32_t s = 0; s < kBlurMRegions; ++s) {
    if (ctx.regionsCopy.level[level].enabled[s] != 1) {
      continue;
    }
    CLogger::Print("BlurM: Output[OBJ=%s]:\n", SlotName(s));
    for (uint32_t m = 0; m < kBlurMMetrics; ++m) {
      CLogger::Print("%s", names[m]);
      for (size_t t = 0; t < kBlurMTiles; ++t) {
        const sBlurMTileResult& r = ctx.tiles[t];
        const float values[kBlurMMetrics] = {r.sharpnessL1[s], r.sharpnessL2[s], r.blurConf[s],
                                             r.blurExtent[s]};
        CLogger::Print("BlurM: [%2zu %010.6f];\n", t, static_cast<double>(values[m]));
      }
      CLogger::Print("BlurM: ];\n");
    }
  }
}

/// One scale of a tile: the transform of `image`, its edge map, the noise floor of its diagonal
/// detail and the thresholded edge map. Returns nothing; the arrays hold the results.
struct sScale {
  const char* suffix;  // "1" or "2", in the debug lines
  short* a;
  short* h;
  short* v;
  short* d;
  short* emap;
  short* th;
};

void MeasureScale(sBuffers& b, short* image, int width, int height, const sScale& s,
                  unsigned char log) {
  const int w = width / 2;
  const int h = height / 2;
  const bool logging = (log & 1) != 0;
  hlwt2(image, width, height, s.a, s.h, s.v, s.d, b.lo, b.hi, log);
  if (logging) {
    CLogger::Print("BlurM: height_l%s = %d\n", s.suffix, h);
    CLogger::Print("BlurM: width_l%s = %d\n", s.suffix, w);
    CLogger::Print("BlurM: a%s = [\n", s.suffix);
    print2dRoiDBL(s.a, 0, 0, w, h, w);
    CLogger::Print("BlurM: ];\n");
  }
  calcEmap(s.h, s.v, s.d, w, h, s.emap, log);
  short mean = Mean(s.d, w * h);
  if (logging) {
    CLogger::Print("BlurM: length = %d\n", w * h);
    LogArray("BlurM: x = [\n", s.d, w, h);
    CLogger::Print("BlurM: mean(x) = %d\n", mean);
    CLogger::Print("BlurM: d%s_median = %d\n", s.suffix, mean);
    CLogger::Print("BlurM: height_d%s = %d\n", s.suffix, h);
    CLogger::Print("BlurM: width_d%s = %d\n", s.suffix, w);
    CLogger::Print("BlurM: d%s = [\n", s.suffix);
    print2dRoiDBL(s.d, 0, 0, w, h, w);
    CLogger::Print("BlurM: ];\n");
  }
  short mad = 0;
  short sigma = 0;
  calcNoiseMAD_Mean(s.d, w, h, &mean, &mad, &sigma, b.work, log);
  short edgeMean = Mean(s.emap, w * h);
  if (logging) {
    CLogger::Print("BlurM: d%s_mad_median = %d\n", s.suffix, mad);
    CLogger::Print("BlurM: d%s_mad_sigma = %d\n", s.suffix, sigma);
    CLogger::Print("BlurM: length = %d\n", w * h);
    LogArray("BlurM: x = [\n", s.emap, w, h);
    CLogger::Print("BlurM: mean(x) = %d\n", edgeMean);
    CLogger::Print("BlurM: emap%s_median = %d\n", s.suffix, edgeMean);
  }
  short one = 1;
  short threshold = 0;
  calcNoiseFilter(s.emap, w, h, &edgeMean, &one, &threshold, &sigma, s.th, log);
}

void MeasureTile(Context& ctx, const unsigned char* plane, uint32_t slot, const sGrid& g, int tx,
                 int ty, sBlurMTileResult& result) {
  sBuffers& b = ctx.buffers;
  const sPyramidInput& input = ctx.inputs[ctx.regions.usedLevel];
  const unsigned char log = ctx.logFlags;
  const bool logging = (log & 1) != 0;
  const int P = g.tileWidth;
  const int Q = g.tileHeight;
  const int x = g.startX[tx];
  const int y = g.startY[ty];
  if (!TileFits(input, x, y, P, Q)) {
    CLogger::Print("BlurM: #%08d %s tile [%d][%d] %dx%d at (%d, %d) is outside its level\n",
                   static_cast<int>(ctx.frameNumber), SlotName(slot), ty, tx, P, Q, x, y);
    return;
  }
  for (int r = 0; r < Q; ++r) {
    const uint32_t offset = input.stride * static_cast<uint32_t>(y + r) + static_cast<uint32_t>(x);
    std::memcpy(b.tile + r * P, plane + offset, static_cast<size_t>(P));
  }
  for (int i = 0; i < P * Q; ++i) {
    b.tile16[i] = static_cast<short>(b.tile[i] * 16);
  }
  if (logging) {
    CLogger::Print("BlurM: PYRYU8[%dx%df][OBJ=%d][Y=%d][X=%d]=[\n", P, Q, static_cast<int>(slot),
                   ty, tx);
    printPyrRoiU8(plane, x, y, P, Q, static_cast<int>(input.stride));
    CLogger::Print("BlurM: ];\n");
    CLogger::Print("BlurM: ROIS16[%dx%df][OBJ=%d][Y=%d][X=%d]=[\n", P, Q, static_cast<int>(slot),
                   ty, tx);
    print2dRoiDBL(b.tile16, 0, 0, P, Q, P);
    CLogger::Print("BlurM: ];\n");
  }
  const int W1 = P / 2;
  const int H1 = Q / 2;
  const int W2 = P / 4;
  const int H2 = Q / 4;

  MeasureScale(b, b.tile16, P, Q, {"1", b.a1, b.hd1, b.vd1, b.d1, b.emap1, b.th1}, log);
  if (P >= 2 && Q >= 2) {
    Pool(b, W1, H1, W2);
  }
  const float s1 = Sharpness(b.xmax, W2 * H2);
  if (logging) {
    LogArray("BlurM: xmax = [\n", b.xmax, W2, H2);
    CLogger::Print("BlurM: sharpness = %f\n", static_cast<double>(s1));
  }
  MeasureScale(b, b.a1, W1, H1, {"2", b.a2, b.hd2, b.vd2, b.d2, b.emap2, b.th2}, log);
  const float s2 = Sharpness(b.th2, W2 * H2);
  if (logging) {
    CLogger::Print("BlurM: sharpness = %f\n", static_cast<double>(s2));
  }
  float threshold = ctx.regions.level[ctx.regions.usedLevel].blurThreshold[slot];
  float conf = 0.0f;
  float extent = 0.0f;
  detectBlur(b.xmax, b.th2, W2, H2, &threshold, &conf, &extent, log);
  result.sharpnessL1[slot] = s1;
  result.sharpnessL2[slot] = s2;
  result.blurConf[slot] = conf;
  result.blurExtent[slot] = extent;
}

}  // namespace

void Process(Context* ctx, const unsigned char** levels) {
  if (ctx->version != kVersion) {
    CLogger::Print("BlurM: incompatible context version (expected %d, got %d)\n", kVersion,
                   static_cast<int>(ctx->version));
    ctx->result = kResultRefused;
    return;
  }
  const uint32_t L = ctx->regions.usedLevel;
  if (L >= kInputs || ctx->inputCount > kInputs + 1) {
    // Beyond what the format holds: refused as a wrong version is.
    CLogger::Print("BlurM: #%08d context out of bounds (level %d, %d inputs)\n",
                   static_cast<int>(ctx->frameNumber), static_cast<int>(L),
                   static_cast<int>(ctx->inputCount));
    ctx->result = kResultRefused;
    return;
  }
  if ((ctx->logFlags & 1) != 0) {
    LogInputs(*ctx, levels);
  }
  if (levels[L] == nullptr) {
    CLogger::Print("BlurM: #%08d level %d has no plane\n", static_cast<int>(ctx->frameNumber),
                   static_cast<int>(L));
    return;  // not computed: the result word stays as preparation left it
  }
  std::memset(static_cast<void*>(ctx->tiles), 0, sizeof ctx->tiles);
  std::memcpy(static_cast<void*>(&ctx->regionsCopy), &ctx->regions, sizeof ctx->regions);
  for (uint32_t s = 0; s < kBlurMRegions; ++s) {
    if (ctx->regions.level[L].enabled[s] != 1) {
      continue;
    }
    const sGrid g = GridOf(*ctx, L, s);
    uint32_t t = 0;
    for (int ty = 0; ty < g.tilesY && t < kBlurMTiles; ++ty) {
      for (int tx = 0; tx < g.tilesX && t < kBlurMTiles; ++tx) {
        MeasureTile(*ctx, levels[L], s, g, tx, ty, ctx->tiles[t]);
        ++t;
      }
    }
  }
  if ((ctx->logFlags & 1) != 0) {
    LogOutputs(*ctx);
  }
  ctx->result = kResultDone;
}

}  // namespace irisk::BlurM
