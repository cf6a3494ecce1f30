// The dual-front pair's bracketed captures: a bracketed exposure result of the pair is held until
// the next synchronised frame of camera 0, which runs it on its own camera and mirrors each of its
// frames on camera 1, so that every frame of the bracket has its infrared partner.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/capture/gen12/CImageCaptureWexaDualFront.h"
#include "irisk/capture/gen12/CImageCaptureWexaStub.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/update_unit.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kFrameLengthMargin = 3;       // lines that the slave's frame may be shorter
constexpr uint16_t kBitSkipFirstFrame = 0x1000;  // of the result's flags: frame 0 is the current
constexpr uint16_t kFlagFrameLength = 0x10;
constexpr uint16_t kIrModeBracketFrame = 4;
constexpr uint8_t kBracketPerCamera = 17;  // up to three per-camera lists
constexpr uint16_t kUnityGain = 256;

/// The bracket types whose frames carry the slave's own settings, frame by frame.
bool SlaveListsItsOwnFrames(uint8_t type) {
  return (type >= 5 && type <= 7) || type == 16 || type == kBracketPerCamera;
}

}  // namespace

uint32_t CImageCaptureWexaDualFront::SlaveFrameLength(const CImageCaptureWexaStub* camera,
                                                      const CImageCaptureWexaStub* slave,
                                                      uint32_t lines) {
  CImageSensor* own = camera != nullptr ? camera->Sensor() : nullptr;
  CImageSensor* theirs = slave != nullptr ? slave->Sensor() : nullptr;
  if (own == nullptr || theirs == nullptr) {
    return lines;
  }
  const float frameTime =
      own->LineTimeGet() *
      static_cast<float>(lines > kFrameLengthMargin ? lines - kFrameLengthMargin : 0);
  const float slaveTime = std::max(frameTime, theirs->MinFrameTimeGet());
  const float slaveLine = theirs->LineTimeGet();
  return slaveLine > 0.0f ? base::SaturatingCast<uint32_t>(std::floor(slaveTime / slaveLine)) : 0;
}

void CImageCaptureWexaDualFront::ProcessBracketingRequest(uint64_t camera,
                                                          CImageCaptureWexaStub* slave,
                                                          sAEMetaDataExt* request) {
  CImageCaptureWexaStub* own = cameras_[camera];
  if (own == nullptr || slave == nullptr || request == nullptr) {
    return;
  }
  bracketInfrared_ = {};
  bracketResult_ = {};
  sAEMetaData& infrared = bracketInfrared_.ext.ae;
  sAEMetaData& exposure = bracketResult_.ae;
  const sAEMetaData& head = request->ae;
  const uint8_t type = head.bracketMode;

  // What every mirrored frame keeps of the request.
  infrared.frameTag = slave->meta_ != nullptr ? static_cast<uint16_t>(slave->meta_->frameCount) : 0;
  infrared.bracketing = 1;
  infrared.bracketMode = type;
  infrared.hdrRatio = head.hdrRatio;
  infrared.flickerFreq = head.flickerFreq;
  infrared.ratioA = head.ratioA;
  infrared.ratioB = head.ratioB;
  infrared.sensorDigitalGain = kUnityGain;
  infrared.aeMode = exposure.aeMode = head.aeMode;

  // The lists of the two cameras: the per-camera entries of a type-17 request (the entry of
  // another camera feeds the slave), else the request's own and second lists.
  const unsigned frames = std::min<unsigned>(head.eitEntryCount, kAEBracketSlots);
  unsigned ownEntry = 0;
  unsigned slaveEntry = 1;
  if (type == kBracketPerCamera) {
    VRM_ASSERT(request->multiChannelCount <= kAESlaveSlots);
    for (unsigned e = 0; e < request->multiChannelCount; ++e) {
      if (request->multiChannelIds[e] == own->Channel()) {
        ownEntry = e;
      } else {
        slaveEntry = e;
      }
    }
  }
  auto list = [&](bool ofSlave, unsigned k) -> const EITUpdateParams* {
    if (type == kBracketPerCamera) {
      return request->MultiChannelSlot(ofSlave ? slaveEntry : ownEntry, k, frames);
    }
    return ofSlave ? &request->secondary[k] : &request->primary[k];
  };
  const int16_t slaveFocus = slave->meta_ != nullptr ? slave->meta_->ae.focusPosition : 0;
  const int16_t ownFocus = own->meta_ != nullptr ? own->meta_->ae.focusPosition : 0;
  const bool skipFirst = (head.flags & kBitSkipFirstFrame) != 0;

  for (unsigned k = 0; k < frames; ++k) {
    if (SlaveListsItsOwnFrames(type)) {
      // The slave's frame k, with its strobe, timed to the camera's frame.
      if (k == 0 && skipFirst) {
        continue;
      }
      const EITUpdateParams* set = list(true, k);
      if (set == nullptr) {
        break;
      }
      CImageCaptureQuil::GetEitParams(*set, &infrared, slaveFocus);
      infrared.frameNumber = static_cast<uint16_t>(k);
      const sAEBracketEntry& entry = request->entries[k];
      infrared.strobe.strobeType = entry.strobeType[0];
      infrared.strobe.strobeParameter = entry.strobeValue[0];
      infrared.strobe.secondStrobeType = entry.strobeType[1];
      infrared.strobe.secondStrobeParameter = entry.strobeValue[1];
    } else {
      // The slave keeps its own exposure and gains and follows the camera's frame timing.
      const EITUpdateParams* set = list(false, k);
      if (set == nullptr) {
        break;
      }
      CImageCaptureQuil::GetEitParams(*set, &exposure, ownFocus);
      if (!(k == 0 && skipFirst)) {
        if (const EITUpdateParams* theirs = list(true, k)) {
          CImageCaptureQuil::GetEitParams(*theirs, &infrared, slaveFocus);
        }
      }
      if (const sMetaData* current = slave->meta_) {
        infrared.exposureClocks = current->ae.exposureClocks;
        infrared.exposureTimeUs = current->ae.exposureTimeUs;
        infrared.analogGain = current->ae.analogGain;
        infrared.sensorDigitalGain = current->ae.sensorDigitalGain;
        infrared.ispGain = current->ae.ispGain;
      }
      infrared.frameLengthLines = exposure.frameLengthLines;
    }
    infrared.frameLengthLines = SlaveFrameLength(own, slave, infrared.frameLengthLines);
    infrared.flags = static_cast<uint16_t>(infrared.flags | kFlagFrameLength);
    slave->irModeWord_ = kIrModeBracketFrame;
    infrared.aeControlMode = kIrModeBracketFrame;
    // The first frame of a bracket that lists the slave's own frames takes the sensor from the
    // slave's repeating pattern, if one runs: the pattern's step being shown goes with it, its
    // frames' records where it has them.
    sUpdateUnit lead = {};
    sUpdateUnit strobe = {};
    unsigned tag = 0;
    const bool split = SlaveListsItsOwnFrames(type) && infrared.bracketFirst != 0 &&
                       slave->SplitAEIRLeadingBKT(&lead, &tag, &strobe);
    auto record = [&](sUpdateUnit* unit) {
      return split && unit->id == UPDATE_UNIT_FRAME_RECORD ? unit : nullptr;
    };
    slave->AEUpdateSplitAndEnque(&infrared, true, record(&lead), split ? &tag : nullptr,
                                 record(&strobe));
  }
}

}  // namespace irisk
