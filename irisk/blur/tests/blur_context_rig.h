// A blur context filled as the filter fills it, over a pyramid of three planes of a test scene.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "irisk/blur/blur_context.h"
#include "irisk/blur/tests/blur_scene.h"

namespace irisk::testing {

struct sFrameSetup {
  uint32_t width = 1920;  // of the full frame
  uint32_t height = 1080;
  uint16_t channel = 0;
  uint16_t lux = 100;
  uint16_t isFace = 0;
  uint16_t isTouch = 0;
  // Windows 0 and 15, in thousandths: left, top, width, height.
  uint16_t window0[4] = {400, 400, 200, 200};
  uint16_t window15[4] = {400, 400, 200, 200};
  uint8_t logFlags = 0;
};

/// Levels 0 to 2 of a frame: level 0 is the scene, the others its halvings.
struct Pyramid {
  Plane level[BlurM::kInputs];
  const unsigned char* Pointers(uint32_t k) const { return level[k].bytes.data(); }
};

inline Pyramid PyramidOf(const Plane& level0) {
  Pyramid p;
  p.level[0] = level0;
  p.level[1] = Halve(p.level[0]);
  p.level[2] = Halve(p.level[1]);
  return p;
}

inline uint32_t LevelWidth(uint32_t frame, uint32_t k) {
  uint32_t w = (frame + 1) >> 1;
  for (uint32_t i = 0; i < k; ++i) {
    w = (w + 1) >> 1;
  }
  return w;
}

inline std::unique_ptr<BlurM::Context> ContextFor(const sFrameSetup& f) {
  auto ctx = std::make_unique<BlurM::Context>();
  std::memset(static_cast<void*>(ctx.get()), 0, sizeof(BlurM::Context));
  ctx->channel = f.channel;
  ctx->frameNumber = 7;
  ctx->lensPosition = 150;
  ctx->lux = f.lux;
  ctx->isDefault = 1;
  ctx->isFace = f.isFace;
  ctx->isTouch = f.isTouch;
  ctx->sx[0] = f.window0[0];
  ctx->sy[0] = f.window0[1];
  ctx->w[0] = f.window0[2];
  ctx->h[0] = f.window0[3];
  ctx->sx[15] = f.window15[0];
  ctx->sy[15] = f.window15[1];
  ctx->w[15] = f.window15[2];
  ctx->h[15] = f.window15[3];
  ctx->logFlags = f.logFlags;
  ctx->inputCount = BlurM::kInputs;
  for (uint32_t k = 0; k < BlurM::kInputs; ++k) {
    BlurM::sPyramidInput& in = ctx->inputs[k];
    in.level = static_cast<uint8_t>(k);
    in.width = LevelWidth(f.width, k);
    in.height = LevelWidth(f.height, k);
    in.stride = in.width;
    in.length = in.width * in.height;
  }
  ctx->frameWidth = f.width;
  ctx->frameHeight = f.height;
  return ctx;
}

/// Prepares and computes a context over the pyramid.
inline void Measure(BlurM::Context* ctx, const Pyramid& p) {
  BlurM::Prepare(ctx);
  const unsigned char* levels[BlurM::kInputs] = {p.Pointers(0), p.Pointers(1), p.Pointers(2)};
  BlurM::Process(ctx, levels);
}

}  // namespace irisk::testing
