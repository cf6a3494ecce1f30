/*
 * Passes set-up, reset, mode and configuration calls on to a core driver, and keeps the
 * tone-mapping settings and face data beside it. Without a core driver those calls return 0 and
 * only the local state changes. Settings change through PropertyWrite and are reported by
 * PropertyRead, which covers fewer ids. The update flags form a small state machine: suspending
 * opens the way for an n-shot count, and stopping clears both.
 */
#include "irisk/tone/CLTMDrv.h"

#include <algorithm>
#include <cstring>

namespace irisk {

CLTMDrv::CLTMDrv(const char* name, vrm::CObject* parent) : vrm::CObject(name, parent) {
  ResetSettings();
}

void CLTMDrv::ResetSettings() {
  iirStrength = kStrengthDefault;
  // Set together with iirStrength, so releasing a hold that was never taken restores the default.
  savedIirStrength = kStrengthDefault;
  gridWarpEnable = false;
  auxParamA = 0;
  auxParamB = 0;
  auxParamC = 9;
  genRGBToneCurve = false;
  rgbToneCurveState = 0;
  hlgGammaEnable = false;
  ltmUpdateStarted = true;
  ltmUpdateSuspended = false;
  captureOnSuspend = false;
  nShotCount = 0;
  faceData = {};
}

int CLTMDrv::Reset() {
  ResetSettings();
  return coreDriver != nullptr ? coreDriver->Reset() : 0;
}

int CLTMDrv::InitParamsSet(uint16_t width, uint16_t height, eLTMMode mode) {
  // Only the warp flag is cleared; strength, update state and faces survive, unlike in Reset.
  gridWarpEnable = false;
  return coreDriver != nullptr ? coreDriver->InitParamsSet(width, height, mode) : 0;
}

int CLTMDrv::ResetParams(uint16_t width, uint16_t height) {
  // The local state is cleared even when the core driver reports an error, which is still
  // returned.
  const int result = coreDriver != nullptr ? coreDriver->ResetParams(width, height) : 0;
  faceData = {};
  gridWarpEnable = false;
  return result;
}

int CLTMDrv::DeInit() { return coreDriver != nullptr ? coreDriver->DeInit() : 0; }

int CLTMDrv::ProcessLegacy(const void*, const void*, const void*, const void*, const void*,
                           const void*, const void*, uint32_t) {
  return -1;
}

int CLTMDrv::Process(const sCLRProcHITHStat*, const sMetaData*, sLTMMetaDataBuffer*) { return -1; }

int CLTMDrv::SetMode(eLTMMode mode) {
  return coreDriver != nullptr ? coreDriver->SetMode(mode) : 0;
}

int CLTMDrv::Configure(const sLTMConfigureParams* params) {
  if (coreDriver != nullptr) {
    coreDriver->Configure(params);
  }
  return 0;
}

void CLTMDrv::SetIIRStrength(uint16_t strength) {
  iirStrength = std::min<uint16_t>(strength, kStrengthMax);
}

void CLTMDrv::PropertyWrite(uint32_t id, uint32_t value) {
  switch (id) {
    case kLtmPropertyHold:
      // At full strength the filters stay on the previous result. The earlier strength is put
      // aside, and releasing the hold brings it back over any strength written in between.
      if (value != 0) {
        savedIirStrength = iirStrength;
        iirStrength = kStrengthMax;
      } else {
        iirStrength = savedIirStrength;
      }
      break;
    // Limited while still 32 bits wide: 65537 gives kStrengthMax, where narrowing first would give
    // 1.
    case kLtmPropertyStrength:
      // Above 256 the filters would extrapolate past the previous result and diverge.
      iirStrength = static_cast<uint16_t>(std::min<uint32_t>(value, kStrengthMax));
      break;
    case kLtmPropertyGridWarp:
      gridWarpEnable = value != 0;
      break;
    case kLtmPropertyAuxB:
      auxParamB = value;
      break;
    case kLtmPropertyAuxA:
      // Keeps the low 16 bits only: 0x12345 is stored as 0x2345.
      auxParamA = static_cast<uint16_t>(value);
      break;
    case kLtmPropertyAuxC:
      auxParamC = value;
      break;
    case kLtmPropertyGenRgbToneCurve:
      genRGBToneCurve = value != 0;
      break;
    case kLtmPropertyHlgGamma:
      hlgGammaEnable = value != 0;
      break;
    case kLtmPropertyUpdateStart:
      // Does not lift a suspension; that takes a resume or a stop.
      ltmUpdateStarted = true;
      break;
    case kLtmPropertyUpdateStop:
      ltmUpdateStarted = false;
      ltmUpdateSuspended = false;
      captureOnSuspend = false;
      nShotCount = 0;
      break;
    case kLtmPropertyUpdateSuspend:
      ltmUpdateSuspended = true;
      captureOnSuspend = true;
      break;
    case kLtmPropertyUpdateResume:
      ltmUpdateSuspended = false;
      captureOnSuspend = false;
      break;
    case kLtmPropertyNShot:
      // A count written outside a suspension is ignored. Resuming keeps the stored count, while
      // stopping clears it.
      if (ltmUpdateSuspended) {
        nShotCount = value & 0xFFFF;
      }
      break;
    default:  // 514 chooses the filter's driver; the rest are not ours
      break;
  }
}

// Ids without a case leave the caller's value untouched, so it should be initialised before the
// call.
void CLTMDrv::PropertyRead(uint32_t id, uint32_t* value) const {
  switch (id) {
    // Both ids read the strength in force, so during a hold they give kStrengthMax, not a flag.
    case kLtmPropertyHold:
    case kLtmPropertyStrength:
      *value = iirStrength;
      break;
    case kLtmPropertyGridWarp:
      *value = gridWarpEnable ? 1 : 0;
      break;
    case kLtmPropertyAuxB:
      *value = auxParamB;
      break;
    case kLtmPropertyAuxA:
      *value = auxParamA;
      break;
    case kLtmPropertyAuxC:
      *value = auxParamC;
      break;
    case kLtmPropertyHlgGamma:
      *value = hlgGammaEnable ? 1 : 0;
      break;
    case kLtmPropertyUpdateSuspend:
      *value = ltmUpdateSuspended ? 1 : 0;
      break;
    case kLtmPropertyNShot:
      *value = nShotCount;
      break;
    default:
      break;
  }
}

void CLTMDrv::SetFaceData(const sCIspFDProcDescr* descriptor, const sCIspFDProcFaceDescr* faces) {
  if (descriptor == nullptr) {
    return;
  }
  const auto* head = reinterpret_cast<const uint8_t*>(descriptor);
  // Copied before the count is examined, so the stored descriptor is current even when no faces
  // follow.
  std::memcpy(faceData.descriptor, head, sizeof faceData.descriptor);
  int32_t count;
  std::memcpy(&count, head + kFdDescriptorCountOffset, sizeof count);
  // The old face records and image size stay in place here; only the descriptor tells that they
  // are out of date.
  if (count == 0) {
    return;
  }
  uint32_t width;
  uint32_t height;
  std::memcpy(&width, head + kFdDescriptorWidthOffset, sizeof width);
  std::memcpy(&height, head + kFdDescriptorHeightOffset, sizeof height);
  faceData.imageWidth = static_cast<uint16_t>(width);
  faceData.imageHeight = static_cast<uint16_t>(height);
  // A negative count must stop here: cast to unsigned, -1 would pass the limit below as
  // kLtmFaceMax records.
  if (faces == nullptr || count < 0) {
    return;
  }
  const auto* face = reinterpret_cast<const uint8_t*>(faces);
  const unsigned stored = std::min<unsigned>(static_cast<unsigned>(count), kLtmFaceMax);
  for (unsigned i = 0; i < stored; ++i) {
    // The source advances by its own record size, while only the part that fits the stored face is
    // copied.
    std::memcpy(&faceData.faces[i], face + i * kFdFaceRecordBytes, sizeof faceData.faces[i]);
  }
}

void CLTMDrv::Info() const {
  vrm::CObject::Info();
  InfoPrint("  core driver = %p\n", static_cast<const void*>(coreDriver));
  InfoPrint("  genRGBToneCurve = %d, rgbToneCurveState=%d\n", genRGBToneCurve ? 1 : 0,
            static_cast<int>(rgbToneCurveState));
}

}  // namespace irisk
