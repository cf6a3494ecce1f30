// The IR projector's host-metadata section: what the projector fired this frame, its pulse and
// currents, its temperatures and its throttle and error words.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_capture.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/gen6/CImageCaptureQuil.h"
#include "irisk/capture/gen6/quil_projector_control.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"

namespace irisk {

using namespace quil_projector;

void CImageCaptureQuil::ProjectorMetaUpdate(bool full) {
  if (!ProjectorPresent() || RawReplay() || hostMeta_ == nullptr) {
    return;
  }
  // Only a buffer whose header lists the section is written: with the section switched off its
  // table offset is 0, the header itself.
  const CHostMetaBuffer host(hostMeta_->Data<uint8_t>(), hostMeta_->Size());
  auto* section = host.SectionAs<sCIspMetaDataSharedProjector>(kHostMetaProjector);
  if (section == nullptr) {
    return;
  }
  // The error pass: what happened since the last one, marked new, then cleared.
  section->throttle = throttleWord_;
  section->errors[0] = errorWords_[0];
  section->errors[1] = errorWords_[1];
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
  section->magic = kSectionMagic;
  section->firing = fires ? 1 : 0;
  const uint32_t code = static_cast<uint32_t>(type);
  section->kind = code == 0 ? 8 : code == kFloodCompatibility ? 3 : 1;
  section->count = frameOutput_ ? static_cast<int16_t>(frameBlock_.useCount) : 0;
  section->zero = 0;
  section->pulseWidth = config.pulseWidth;
  for (int g = 0; g < 3; ++g) {
    section->currents123[g] = config.current[g];
  }
  section->compatibility[0] = compatibility[0];
  section->compatibility[1] = compatibility[1];
  // In 1/32 degree towards zero; a broken sensor's reading saturates, and one that is no number
  // reads 0.
  const auto scaled = [&temperature](int t) {
    return base::SaturatingCast<int32_t>(temperature.temperature[t] *
                                         static_cast<float>(kTemperatureScale));
  };
  for (int t = 0; t < 6; ++t) {
    section->temperatures[t] = scaled(t);
  }
  section->currents45[0] = config.current[3];
  section->currents45[1] = config.current[4];
  section->furtherTemperature = scaled(6);
  section->entryLit = entryLit ? 1 : 0;
  if (controlTable_ != nullptr && meta_ != nullptr) {
    meta_->ae.exposureTimeUs = config.pulseWidth;
  }
}

}  // namespace irisk
