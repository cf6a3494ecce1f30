#include "irisk/drivers/frontend/CVisionResDrvWexa.h"

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/drivers/frontend/vision_registers.h"

namespace irisk {
namespace {

namespace res = vision::res;

/// Rounded half away from zero, then taken as unsigned.
uint32_t Rounded(float value) { return base::SaturatingCast<uint32_t>(std::round(value)); }

}  // namespace

int CVisionResDrvWexa::Enable(bool enable) {
  Registers().Update(res::kControl, res::kBypass, !enable);
  return 0;
}

int CVisionResDrvWexa::SetResMode(bool first, bool second) {
  const base::RegisterBlock registers = Registers();
  registers.Write(
      res::kControl,
      res::kSecondMode.Set(res::kFirstMode.Set(registers.Read(res::kControl), first), second));
  return 0;
}

int CVisionResDrvWexa::SetSrcSize(uint32_t width, uint16_t height) {
  const base::RegisterBlock registers = Registers();
  registers.Write(
      res::kSourceSize,
      res::kHeight.Set(res::kWidth.Set(registers.Read(res::kSourceSize), width), height));
  return 0;
}

int CVisionResDrvWexa::SetupRes(float x, float y, float width, float height, uint32_t outWidth,
                                uint32_t outHeight) {
  const float ratioX = width / static_cast<float>(outWidth);
  const float ratioY = height / static_cast<float>(outHeight);
  return SetupRes(Rounded(x * 8.0f), Rounded(y * 8.0f), Rounded(ratioX * 65536.0f),
                  Rounded(ratioY * 65536.0f), Rounded((1.0f / ratioX) * 65536.0f),
                  Rounded((1.0f / ratioY) * 65536.0f), outWidth, outHeight);
}

int CVisionResDrvWexa::SetupRes(uint32_t startX, uint32_t startY, uint32_t scaleX, uint32_t scaleY,
                                uint32_t inverseX, uint32_t inverseY, uint32_t outWidth,
                                uint32_t outHeight) {
  const base::RegisterBlock registers = Registers();
  registers.Update(res::kStartX, res::kStart, startX);
  registers.Update(res::kStartY, res::kStart, startY);
  registers.Update(res::kScaleX, res::kScale, scaleX);
  registers.Update(res::kScaleY, res::kScale, scaleY);
  registers.Update(res::kInverseX, res::kScale, inverseX);
  registers.Update(res::kInverseY, res::kScale, inverseY);
  registers.Write(
      res::kOutputSize,
      res::kHeight.Set(res::kWidth.Set(registers.Read(res::kOutputSize), outWidth), outHeight));
  return 0;
}

}  // namespace irisk
