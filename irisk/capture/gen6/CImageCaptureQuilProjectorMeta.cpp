// The IR projector's host-metadata section: what the projector fired this frame, its pulse and
// currents, its temperatures and its throttle and error words.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_projector_control.h"
#include "irisk/controller/CRPCClient.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {

using namespace quil_projector;

namespace {

// Host metadata section 28, the projector's.
namespace section28 {
constexpr uint32_t kId = 28;
constexpr size_t kMagic = 0;
constexpr size_t kFiring = 2;
constexpr size_t kKind = 4;
constexpr size_t kCount = 6;
constexpr size_t kPulse = 12;
constexpr size_t kCurrents123 = 16;
constexpr size_t kCompatibility = 28;
constexpr size_t kTemperatures = 32;
constexpr size_t kCurrents45 = 56;
constexpr size_t kFurtherTemperature = 64;
constexpr size_t kEntryLitBit = 68;
constexpr size_t kThrottle = 72;
constexpr size_t kErrors = 76;
constexpr size_t kBytes = 84;
}  // namespace section28

template <typename T>
void Put(uint8_t* section, size_t offset, T value) {
  std::memcpy(section + offset, &value, sizeof value);
}

}  // namespace

void CImageCaptureQuil::ProjectorMetaUpdate(bool full) {
  if (!ProjectorPresent() || rawReplay_ || hostMeta_ == nullptr) {
    return;
  }
  uint8_t* section = MetaDataOffsetGet(hostMeta_->Data<uint8_t>(), section28::kId);
  if (section == nullptr ||
      section + section28::kBytes > hostMeta_->Data<uint8_t>() + hostMeta_->Size()) {
    return;
  }
  // The error pass: what happened since the last one, marked new, then cleared.
  Put<uint32_t>(section, section28::kThrottle, throttleWord_);
  Put<uint32_t>(section, section28::kErrors, errorWords_[0]);
  Put<uint32_t>(section, section28::kErrors + 4, errorWords_[1]);
  throttleWord_ = 0;
  errorWords_[0] = errorWords_[1] = 0;
  if (!full) {
    return;
  }
  sProjectorTemperature temperature = {};
  strobe_->ProjectorTemperatureReadGet(&temperature);
  if ((temperature.status & 2) != 0 && CRPCClient::instance != nullptr) {
    uint32_t value = 0;
    std::memcpy(&value, &temperature.temperature[1], sizeof value);
    CRPCClient::instance->ErrorNotification(kNotifyTemperature1, value | kNotifyNewBit,
                                            outputFrames_);
  }
  if ((temperature.status & 4) != 0 && CRPCClient::instance != nullptr) {
    uint32_t value = 0;
    std::memcpy(&value, &temperature.temperature[6], sizeof value);
    CRPCClient::instance->ErrorNotification(kNotifyTemperature2, value | kNotifyNewBit,
                                            outputFrames_);
  }
  ProjectorMode mode = {};
  eStrobeType type{};
  uint16_t compatibility[2] = {};
  strobe_->IsPDECompatible(&mode, &type, &compatibility[0], &compatibility[1]);
  const CStrobeDriver::sProjectorConfig config = strobe_->ProjectorConfigGet();
  const bool entryLit = controlTable_ != nullptr && (frameBlock_.flags & kEntryLit) != 0;
  const bool fires =
      (sequenceArmed_ && frameOutput_) || (meta_ != nullptr && meta_->ae.projector.firstWord != 0);
  Put<uint16_t>(section, section28::kMagic, kSectionMagic);
  Put<uint16_t>(section, section28::kFiring, fires ? 1 : 0);
  const uint32_t code = static_cast<uint32_t>(type);
  Put<uint16_t>(section, section28::kKind, code == 0 ? 8 : code == kFloodCompatibility ? 3 : 1);
  Put<int16_t>(section, section28::kCount,
               frameOutput_ ? static_cast<int16_t>(frameBlock_.useCount) : 0);
  Put<uint32_t>(section, 8, 0);
  Put<uint32_t>(section, section28::kPulse, config.pulseWidth);
  for (int g = 0; g < 3; ++g) {
    Put<uint32_t>(section, section28::kCurrents123 + 4 * g, config.current[g]);
  }
  Put<uint16_t>(section, section28::kCompatibility, compatibility[0]);
  Put<uint16_t>(section, section28::kCompatibility + 2, compatibility[1]);
  for (int t = 0; t < 6; ++t) {
    Put<int32_t>(section, section28::kTemperatures + 4 * t,
                 static_cast<int32_t>(temperature.temperature[t] * kTemperatureScale));
  }
  Put<uint32_t>(section, section28::kCurrents45, config.current[3]);
  Put<uint32_t>(section, section28::kCurrents45 + 4, config.current[4]);
  Put<int32_t>(section, section28::kFurtherTemperature,
               static_cast<int32_t>(temperature.temperature[6] * kTemperatureScale));
  Put<uint16_t>(section, section28::kEntryLitBit, entryLit ? 1 : 0);
  if (controlTable_ != nullptr && meta_ != nullptr) {
    meta_->ae.exposureTimeUs = config.pulseWidth;
  }
}

}  // namespace irisk
