// The shading filter's frames: the modulation weight, when profiles are made again, the adaptive
// step and the record it posts.

#include "irisk/lensshading/CLSC.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/arithmetic.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// The colour temperature the snapshot holds while nothing tells a better one: after
// Initialization, after each start, and when ConfigLSC finds neither a record nor a shading
// section.
constexpr uint32_t kNeutralCct = 4000;
// The bit of debugFlags_ that makes ProcessLSC print its brightness line on every frame it shades.
constexpr uint32_t kDebugBrightness = 0x10;

}  // namespace

// The filter owns both objects it is given, along with the calibration it creates here: the
// destructor deletes all three, so the caller must not delete shading or adaptive itself.
CLSC::CLSC(const char* name, vrm::CObject* parent, int priority, int inputs, int outputs, int pools,
           CLensShading* shading, CAdaptiveLS* adaptive)
    : CAFilterBase(name, parent, priority, inputs, outputs, pools),
      shading_(shading),
      adaptive_(adaptive),
      calibration_(new CLSCCalibration) {}

CLSC::~CLSC() {
  delete calibration_;
  delete adaptive_;
  delete shading_;
}

// Puts options, modulation and snapshot back to their defaults. Clearing croppedReceived_ stops
// BufferProcessor and ConfigLSC from shading until a crop has been received, and regenerate_ makes
// the first frame after that build its profiles instead of copying stored ones.
void CLSC::Initialization() {
  croppedReceived_ = 0;
  mode1_ = 0;
  mode_ = kLSModeDefault;
  debugFlags_ = 0;
  settingCounter_ = 0;
  calibration_->Clear();
  splittingEnable_ = splittingPending_ = 0;
  normSelect_ = 0;
  normPending_ = 0;
  modulation_.Reset();
  modulationEnable_ = 1;
  modulationSuspend_ = 0;
  modulationMode_ = 0;
  settingsChanged_ = 1;
  regenerate_ = 1;
  snapshot_ = {};
  snapshot_.alsEnabled = adaptive_->IsEnabled() ? 1 : 0;
  snapshot_.cct = kNeutralCct;
  snapshot_.modulationEnable = modulationEnable_;
  snapshot_.modulationMode = modulationMode_;
  snapshot_.brightnessIndex = 110;
  snapshot_.modulationWeight = 256;
  snapshot_.luxWeight = 256;
  snapshot_.modulationSuspend = modulationSuspend_;
  adaptive_->getALS2state(&snapshot_.als2);
}

// A restart keeps the options set so far: the snapshot takes them over from the members, while the
// temperature, brightness index and weights return to their start values. The profiles are made
// again with the next frame.
void CLSC::Started() {
  CAFilterBase::Started();
  regenerate_ = 1;
  modulation_.Restart();
  snapshot_.alsEnabled = adaptive_->IsEnabled() ? 1 : 0;
  snapshot_.cct = kNeutralCct;
  snapshot_.modulationEnable = modulationEnable_;
  snapshot_.modulationMode = modulationMode_;
  snapshot_.modulationSuspend = modulationSuspend_;
  snapshot_.brightnessIndex = 110;
  snapshot_.modulationWeight = 256;
  snapshot_.luxWeight = 256;
  adaptive_->getALS2state(&snapshot_.als2);
  snapshot_.splitting = splittingEnable_;
  snapshot_.normSelect = normSelect_;
}

void CLSC::Info() const {
  CAFilterBase::Info();
  vrm::CLogger::Print("  settingCounter %d\n", static_cast<int>(settingCounter_));
}

// Gathers from the frame's metadata what ProcessLSC needs, in the same structure that ConfigLSC
// fills from host metadata, so both routes share one computation.
sLsConfigMeta CLSC::ConfigOf(const sMetaData& m) {
  sLsConfigMeta c{};
  c.gainA = m.focus.aeGain0;
  c.gainB = m.focus.aeGain1;
  c.gainC = m.focus.aeGain2;
  c.lux = m.ae.luxLevel;
  c.brightnessIndex = m.pdaf.brightnessIndex;
  // The temperature is tracked once the exposure has settled.
  c.sceneValue = m.ae.luxLevel;
  // 1 stands for a settled exposure and 2 for one still moving; ConfigLSC's fallback uses 0, which
  // is neither.
  c.cctState = m.ae.isStable != 0 ? 1 : 2;
  c.flash = m.flash.mainFlashFrame != 0 ? 1 : 0;
  c.cropX = m.algo.rawCrop.x;
  c.cropY = m.algo.rawCrop.y;
  c.cropWidth = m.algo.rawCrop.width;
  c.cropHeight = m.algo.rawCrop.height;
  return c;
}

// The live path. Buffer 0 on pin 0 is the frame's metadata and buffer 1, if there is one, an
// earlier record. A call that fails the test below posts nothing, not even an empty message, but
// its buffers are still released.
void CLSC::BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                           void* payload) {
  if (pin == 0 && enabled_ != 0 && croppedReceived_ != 0 && count >= 1 && buffers[0] != nullptr &&
      buffers[0]->Size() >= sizeof(sMetaData)) {
    const sMetaData& meta = *buffers[0]->Data<const sMetaData>();
    const sLSCOutput* input = nullptr;
    // A missing or too small second buffer just leaves input null. ProcessLSC then sees no size
    // change and takes the normalizer map from its own last copy.
    if (count >= 2 && buffers[1] != nullptr && buffers[1]->Size() >= sizeof(sLSCOutput)) {
      input = buffers[1]->Data<const sLSCOutput>();
    }
    // Kept in a member because GenerateLS4CroppedImage and reprocessing also write these two
    // values into their records, and they have no frame of their own to read them from.
    frameAdaptive_[0] = meta.pdaf.adaptiveShading[0];
    frameAdaptive_[1] = meta.pdaf.adaptiveShading[1];
    ProcessLSC(ConfigOf(meta), input, payload, length, false);
  }
  // The release has to come after ProcessLSC, because meta and input point straight into these
  // buffers.
  for (uint64_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr) {
      buffers[i]->Release();
    }
  }
  settingsChanged_ = 0;
}

// Sends a message whose only buffer is null, so that a frame which could not get a record still
// produces an output message.
void CLSC::PostEmpty() {
  vrm::CBuffer* none[1] = {nullptr};
  Deliver(0, vrm::vrmMsg::Buffers(none), vrm::kNoWait);
}

// Fetches an output buffer without waiting. The result is null when there is no pool, when the
// pool gives nothing, or when the buffer is too small, in which case it is released here.
// Otherwise the caller holds a reference that Post gives up.
vrm::CBuffer* CLSC::RecordBuffer() {
  vrm::CBufferPool* pool = Pool(0);
  vrm::CBuffer* buffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
  if (buffer != nullptr && buffer->Size() < sizeof(sLSCOutput)) {
    VRM_LOG_ERROR("%s: output buffers of %llu bytes cannot hold a record\n", Name(),
                  static_cast<unsigned long long>(buffer->Size()));
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

// Completes the record, sends it and drops the caller's reference, so neither buffer nor record
// may be touched afterwards. The crop comes from cropped_, which ProcessLSC changes only when it
// makes profiles, so it is the crop those profiles belong to. The counter is raised first: the
// first record after Initialization carries 1.
void CLSC::Post(vrm::CBuffer* buffer, sLSCOutput* record) {
  record->crop[0] = static_cast<uint32_t>(cropped_.cropX);
  record->crop[1] = static_cast<uint32_t>(cropped_.cropY);
  record->crop[2] = static_cast<uint32_t>(cropped_.cropWidth);
  record->crop[3] = static_cast<uint32_t>(cropped_.cropHeight);
  record->settingCounter = ++settingCounter_;
  vrm::CBuffer* list[1] = {buffer};
  Deliver(0, vrm::vrmMsg::Buffers(list), vrm::kNoWait);
  buffer->Release();
  settingsChanged_ = 0;
}

namespace {

// The host metadata sections that reprocessing reads: the header word of each section's offset,
// and the bytes of the section that are read, which must lie inside the buffer.
constexpr uint32_t kHostCropSectionAt = 20;
constexpr uint32_t kHostExposureSectionAt = 28;
constexpr uint32_t kHostShadingSectionAt = 36;
// Each size is the end of the last field that ConfigLSC reads in that section: 410 + 2 = 412 here,
// 5252 + 4 = 5256 for exposure and 344 + 4 = 348 for shading. A read further in needs a larger
// size, since the section is checked only once, as a whole.
constexpr uint64_t kHostCropSectionBytes = 412;
constexpr uint64_t kHostExposureSectionBytes = 5256;
constexpr uint64_t kHostShadingSectionBytes = 348;

// One section of a host metadata buffer, null when the header lists none or it does not fit.
class CHostSection {
 public:
  // An offset of 0 means the section is absent and is passed over silently; one that does not fit
  // is logged. Both leave the section null. The sum is made in 64 bits so that a huge offset
  // cannot wrap: a shading section at 1000 needs a buffer of at least 1348 bytes.
  CHostSection(const uint8_t* data, uint64_t length, uint32_t headerAt, uint64_t bytes) {
    uint32_t offset = 0;
    if (data != nullptr && length >= headerAt + sizeof offset) {
      std::memcpy(&offset, data + headerAt, sizeof offset);
    }
    if (offset != 0 && uint64_t{offset} + bytes <= length) {
      at_ = data + offset;
    } else if (offset != 0) {
      VRM_LOG_ERROR("LSC: the metadata section at %u passes the buffer's %llu bytes\n", offset,
                    static_cast<unsigned long long>(length));
    }
  }
  explicit operator bool() const { return at_ != nullptr; }
  const uint8_t* At(uint32_t offset) const { return at_ + offset; }
  // Copies the value out because a section may start at any byte, so a direct load could be
  // misaligned. There is no range check here: the caller must have tested the section and must
  // stay within the size it was opened with.
  template <typename T>
  T Read(uint32_t offset) const {
    T value{};
    std::memcpy(&value, at_ + offset, sizeof value);
    return value;
  }

 private:
  const uint8_t* at_ = nullptr;
};

}  // namespace

// The reprocessing path: brings back the state a frame was shaded in, from the best source
// available, then runs ProcessLSC with reprocess set. The restored state goes into snapshot_
// itself, which ProcessLSC reads and later rewrites. When the filter is disabled or has no crop,
// nothing is posted.
void CLSC::ConfigLSC(vrm::CBuffer* metadata, vrm::CBuffer* hostMetadata, vrm::CBuffer* lsc,
                     const void* payload, uint64_t payloadLength) {
  if (enabled_ == 0 || croppedReceived_ == 0) {
    return;
  }
  const sLSCOutput* input = nullptr;
  bool configured = false;
  sLsConfigMeta c{};
  if (lsc != nullptr && lsc->Size() >= sizeof(sLSCOutput)) {
    // 1. The record the frame was shaded with holds the state it was made in.
    input = lsc->Data<const sLSCOutput>();
    snapshot_ = input->snapshot;
  } else if (CHostSection shading =
                 hostMetadata != nullptr
                     ? CHostSection(hostMetadata->Data<const uint8_t>(), hostMetadata->Size(),
                                    kHostShadingSectionAt, kHostShadingSectionBytes)
                     : CHostSection(nullptr, 0, 0, 0)) {
    // 2. The host metadata's shading section, in the layout of its version.
    const uint8_t* data = hostMetadata->Data<const uint8_t>();
    const uint64_t length = hostMetadata->Size();
    // The version is the buffer's first two bytes. Reading it needs no length check, because the
    // shading section could only be found in a buffer that reaches past its header word at 36.
    uint16_t v = 0;
    std::memcpy(&v, data, sizeof v);
    if (v <= 18) {
      snapshot_.modulationEnable = 1;
      snapshot_.modulationMode = 0;
      snapshot_.brightnessIndex = 110;
      snapshot_.modulationWeight = 256;
      snapshot_.luxWeight = 256;
    } else {
      snapshot_.modulationEnable = shading.Read<uint32_t>(76);
      snapshot_.modulationMode = shading.Read<uint16_t>(82);
      snapshot_.brightnessIndex = shading.Read<uint16_t>(80);
      snapshot_.modulationWeight = shading.Read<uint32_t>(84);
      // The section holds a single weight, so it serves for both.
      snapshot_.luxWeight = snapshot_.modulationWeight;
      snapshot_.modulationSuspend = v < 22 ? 0 : shading.Read<uint32_t>(88);
    }
    snapshot_.alsEnabled = shading.Read<uint32_t>(60);
    snapshot_.cct = shading.Read<uint32_t>(64);
    // Up to version 779 no profile decision is read: the method becomes the polynomial one, and
    // the history is filled with -1 for the profiles and 0 for the stamps.
    if (v <= 779) {
      snapshot_.als2.method = kALSMethodPolynomial;
      std::fill(std::begin(snapshot_.als2.profile), std::end(snapshot_.als2.profile), -1);
      std::fill(std::begin(snapshot_.als2.stamp), std::end(snapshot_.als2.stamp), 0);
    } else {
      snapshot_.als2.method = shading.Read<uint32_t>(272);
      // The decision history: the sixteen profiles, then their sixteen stamps.
      std::memcpy(snapshot_.als2.profile, shading.At(208), sizeof snapshot_.als2.profile);
      std::memcpy(snapshot_.als2.stamp, shading.At(240), sizeof snapshot_.als2.stamp);
    }
    snapshot_.splitting = v > 792 ? (shading.Read<uint8_t>(178) != 0 ? 1 : 0) : 0;
    snapshot_.normSelect = v >= 806 ? shading.Read<uint32_t>(344) : 0;
    // Has to happen before ProcessLSC, which asks adaptive_ for its method when deciding whether
    // to apply a correction.
    adaptive_->SetEnable(snapshot_.alsEnabled != 0, eCIspALSMethod{snapshot_.als2.method});
    const CHostSection exposure(data, length, kHostExposureSectionAt, kHostExposureSectionBytes);
    const CHostSection crop(data, length, kHostCropSectionAt, kHostCropSectionBytes);
    // Both sections are needed. If either is missing, configured stays false and the frame's
    // inputs come from the metadata buffer or the fixed values below.
    if (exposure && crop) {
      c.gainA = exposure.Read<uint16_t>(4);
      c.gainC = static_cast<uint16_t>(exposure.Read<uint32_t>(5252));
      c.gainB = exposure.Read<uint16_t>(8);
      c.lux = static_cast<uint16_t>(exposure.Read<uint32_t>(36));
      c.brightnessIndex = v < 22 ? 180 : exposure.Read<uint32_t>(1696);
      c.flash = exposure.Read<uint8_t>(12);
      c.sceneValue = shading.Read<uint16_t>(4);
      c.cctState = crop.Read<uint8_t>(72);
      c.cropX = crop.Read<uint16_t>(404);
      c.cropY = crop.Read<uint16_t>(406);
      c.cropWidth = crop.Read<uint16_t>(408);
      c.cropHeight = crop.Read<uint16_t>(410);
      configured = true;
    }
  } else {
    // 3. Nothing tells the state: the neutral one.
    snapshot_.modulationEnable = 1;
    snapshot_.modulationMode = 0;
    snapshot_.brightnessIndex = 110;
    snapshot_.modulationWeight = 256;
    snapshot_.luxWeight = 256;
    snapshot_.modulationSuspend = 0;
    snapshot_.alsEnabled = 0;
    snapshot_.cct = kNeutralCct;
    snapshot_.als2 = {};
    // ProcessLSC goes by the method of adaptive_ and ApplyAdaptive, when reprocessing, by the one
    // in the snapshot. Copying it here keeps the two in agreement after als2 was cleared.
    snapshot_.als2.method = adaptive_->Method();
    snapshot_.splitting = 0;
    snapshot_.normSelect = 0;
  }
  // The restored index and weights are the ones this frame's modulation holds to.
  modulation_.Restore(snapshot_.brightnessIndex, snapshot_.modulationWeight, snapshot_.luxWeight);
  // 4. The frame's own inputs.
  if (!configured) {
    if (metadata != nullptr && metadata->Size() >= sizeof(sMetaData)) {
      c = ConfigOf(*metadata->Data<const sMetaData>());
    } else {
      // Gains are in 256 = 1.0, so these three give a total gain of 256 * 256 * 256 / 16777216 =
      // 1.0.
      c.gainA = c.gainB = c.gainC = 256;
      c.lux = 1000;
      c.brightnessIndex = 180;
      c.sceneValue = 1;
      c.cctState = 0;
      c.flash = 0;
    }
  }
  ProcessLSC(c, input, payload, payloadLength, true);
}

// Makes one record for a frame, live or reprocessed, and always sends one message: the record, or
// an empty one when there is no calibration or no buffer. The calibration is tested first so that
// no buffer is taken in vain.
void CLSC::ProcessLSC(const sLsConfigMeta& c, const sLSCOutput* input, const void* payload,
                      uint64_t payloadLength, bool reprocess) {
  const sCIspCmdOrvakChLSCConfigure* config = calibration_->Config();
  vrm::CBuffer* buffer = config != nullptr ? RecordBuffer() : nullptr;
  if (buffer == nullptr) {
    PostEmpty();
    return;
  }
  auto* record = buffer->Data<sLSCOutput>();
  // 1. Options that wait for a frame.
  if (splittingPending_ != 0) {
    // The pending flag stays set for now, because step 4 tests it to decide on new profiles and
    // clears it there.
    snapshot_.splitting = splittingEnable_;
  }
  if (normPending_ != 0) {
    snapshot_.normSelect = normSelect_;
  }
  // 2. The modulation weight of this frame.
  const float gain =
      static_cast<float>(static_cast<double>(c.gainA) * c.gainB * c.gainC / 16777216.0);
  // The brightness index is held unless the payload says otherwise: a missing payload or one under
  // four bytes counts as 1, and only a first word of 0 lets the index move.
  uint32_t holdWord = 1;
  if (payload != nullptr && payloadLength >= sizeof(uint32_t)) {
    std::memcpy(&holdWord, payload, sizeof(holdWord));
  }
  // Must be read before Compute, so that step 4 can compare the old weight with the new one.
  const uint32_t previousWeight = modulation_.Weight();
  // Splitting rules modulation out; otherwise either the filter's own option or the one in the
  // snapshot is enough to turn it on.
  const bool modulating =
      snapshot_.splitting == 0 && (modulationEnable_ != 0 || snapshot_.modulationEnable != 0);
  const sLSCModulationResult r = modulation_.Compute(
      {.gain = gain,
       .brightnessIndex = c.brightnessIndex,
       .lux = static_cast<float>(c.lux),
       .flash = c.flash == 1,
       .holdIndex = holdWord != 0,
       .reprocess = reprocess,
       .modulating = modulating,
       .suspended = modulationSuspend_ != 0 || snapshot_.modulationSuspend != 0});
  const bool als = r.modulated && snapshot_.alsEnabled != 0;
  if ((debugFlags_ & kDebugBrightness) != 0) {
    const int32_t gain88 = base::ClampedCast<int32_t>(gain * 256.0f, 0, 0x7FFFFFFF, 0);
    const int32_t ratio = base::ClampedCast<int32_t>(
        static_cast<float>(c.brightnessIndex) / 16.0f / (gain > 0 ? gain : 1.0f) * 256.0f, 0,
        0x7FFFFFFF, 0);
    vrm::CLogger::Print(
        "brightness: %8d - %8d(%08x) tg %8d(%08x) p = %8d  c = %8d  i = %8d  m = %8d\n",
        static_cast<int>(c.brightnessIndex), ratio, ratio, gain88, gain88, static_cast<int>(r.base),
        static_cast<int>(std::min(c.brightnessIndex, 110u)), static_cast<int>(r.index),
        static_cast<int>(r.weight));
  }
  // 3. The colour temperature the adaptive shading follows.
  uint32_t t = snapshot_.cct;
  // When reprocessing, t stays the restored temperature and UpdateT is not called, so an old frame
  // does not disturb the tracking of the live ones.
  bool update = false;
  if (reprocess) {
    update = als;
  } else if (als) {
    update = adaptive_->UpdateT(&c, &t) != 0;
  }
  // 4. Profiles: made again when something they depend on changed.
  const sLensShadingProfile& current = shading_->AdjustedProfile();
  const bool sizeChanged =
      input != nullptr && (input->meta.adjustedProfile.columns != current.columns ||
                           input->meta.adjustedProfile.rows != current.rows);
  if (regenerate_ != 0 || sizeChanged || r.weight != previousWeight || reprocess ||
      splittingPending_ != 0 || normPending_ != 0) {
    regenerate_ = splittingPending_ = normPending_ = 0;
    cropped_.cropX = static_cast<int32_t>(c.cropX);
    cropped_.cropY = static_cast<int32_t>(c.cropY);
    cropped_.cropWidth = static_cast<int32_t>(c.cropWidth);
    cropped_.cropHeight = static_cast<int32_t>(c.cropHeight);
    // The weight is cut to 256 for the profiles only: with r.weight at 300 they are made with 256,
    // while the snapshot below stores 300.
    MakeProfiles(config, record, als ? 1.1f : 1.0f, static_cast<uint16_t>(std::min(r.weight, 256u)),
                 snapshot_.splitting != 0, eLSNormSelect{snapshot_.normSelect});
  } else {
    // Nothing changed, so the stored profiles are copied into the record. Type and map must be
    // filled too, as a pool buffer may still hold an older record; they come from the input record
    // or else from the last MakeProfiles.
    shading_->GetBaseProfile(&record->meta.baseProfile);
    shading_->GetAdjustedProfile(&record->meta.adjustedProfile);
    record->normalizationType =
        input != nullptr ? input->normalizationType : lastNormalizationType_;
    std::memcpy(record->normalizerMap, input != nullptr ? input->normalizerMap : lastNormalizerMap_,
                sizeof(record->normalizerMap));
  }
  // 5. The state the record was made in.
  snapshot_.alsEnabled = als ? 1 : 0;
  snapshot_.cct = t;
  snapshot_.brightnessIndex = r.index;
  snapshot_.modulationWeight = r.weight;
  snapshot_.luxWeight = modulation_.LuxWeight();
  snapshot_.modulationSuspend = modulationSuspend_;
  snapshot_.modulationMode = modulationMode_;
  snapshot_.modulationEnable = modulationEnable_;
  // A reprocessed record keeps the restored profile decision. Reading the state here would replace
  // it with that of the live frames.
  if (!reprocess) {
    adaptive_->getALS2state(&snapshot_.als2);
  }
  record->snapshot = snapshot_;
  // The profiles are handed over before step 6 corrects those in the record. Done afterwards, a
  // later frame that copies them back would start from corrected profiles and apply the correction
  // a second time.
  shading_->SetBaseProfile(&record->meta.baseProfile);
  shading_->SetAdjustedProfile(&record->meta.adjustedProfile);
  record->adaptive[0] = frameAdaptive_[0];
  record->adaptive[1] = frameAdaptive_[1];
  // 6. Adaptive shading on the adjusted profile.
  if (adaptive_->Method() == kALSMethodProfileSet || update) {
    // The profile set method runs on every frame, since its correction moves a little each time;
    // the polynomial one runs only when update is set.
    ApplyAdaptive(record, t, reprocess);
  }
  // Comes last because the configurations are derived from the record's profiles, which step 6 may
  // just have changed.
  shading_->GetLSConfigsFromProfiles(&record->meta);
  record->sizeChanged = sizeChanged ? 1 : 0;
  Post(buffer, record);
}

// Builds both profiles for the crop in cropped_, which the caller must have set. The base profile
// has the fixed weight 256; the adjusted one has the frame's weight and is the only one
// normalized. Type and map are also kept in members for later frames that do not make profiles.
void CLSC::MakeProfiles(const sCIspCmdOrvakChLSCConfigure* config, sLSCOutput* record,
                        float headroom, uint16_t weight, bool splitting, eLSNormSelect select) {
  shading_->GenerateLSParamFESCroppedImage(config, &cropped_, mode1_ != 0);
  shading_->GenerateLSProfile(config, &cropped_, false, headroom, 256, false,
                              &record->meta.baseProfile);
  shading_->GenerateLSProfile(config, &cropped_, mode1_ != 0, headroom, weight, true,
                              &record->meta.adjustedProfile);
  eLSCNormalizationType type = kLSCNormNone;
  shading_->NormalizeAdjustedProfile(&record->meta.adjustedProfile, splitting, select, mode1_ != 0,
                                     record->normalizerMap, &type);
  record->normalizationType = type;
  lastNormalizationType_ = type;
  std::memcpy(lastNormalizerMap_, record->normalizerMap, sizeof(lastNormalizerMap_));
}

// Corrects the record's two profiles in place. Reprocessing repeats the recorded decision, passing
// its profile number and no measured maps. A live frame passes -1 with the measured ratio maps and
// flags, leaving the choice to the adaptive object. The polynomial method touches only the
// adjusted profile.
void CLSC::ApplyAdaptive(sLSCOutput* record, uint32_t cct, bool reprocess) {
  sLensShadingProfile& adjusted = record->meta.adjustedProfile;
  sLensShadingProfile& base = record->meta.baseProfile;
  if (reprocess) {
    if (snapshot_.als2.method == kALSMethodProfileSet) {
      const int16_t chosen = snapshot_.als2.profile[0];
      adaptive_->ApplyALS2(0, 0, chosen, &adjusted, nullptr, nullptr, nullptr, nullptr, true,
                           mode1_ != 0);
      // The base profile is passed as not normalized whatever mode1_ says, matching MakeProfiles,
      // which builds it without that mode and never normalizes it.
      adaptive_->ApplyALS2BaseProfile(chosen, &base, true, false, cropped_.subsampleColumns != 0);
    } else {
      adaptive_->UpdateALS(cct, &adjusted);
    }
    return;
  }
  if (adaptive_->Method() == kALSMethodProfileSet) {
    adaptive_->ApplyALS2(record->adaptive[0], record->adaptive[1], -1, &adjusted, ratioA_, ratioB_,
                         flagA_, flagB_, false, mode1_ != 0);
    adaptive_->ApplyALS2BaseProfile(-1, &base, false, false, cropped_.subsampleColumns != 0);
  } else {
    adaptive_->UpdateALS(cct, &adjusted);
  }
}

// Makes and posts a record for the crop in cropped_ at once, without waiting for a frame. It uses
// the filter's current options and last modulation weight. Without a calibration it returns and
// posts nothing.
void CLSC::GenerateLS4CroppedImage() {
  const sCIspCmdOrvakChLSCConfigure* config = calibration_->Config();
  if (config == nullptr) {
    return;
  }
  vrm::CBuffer* buffer = RecordBuffer();
  if (buffer == nullptr) {
    // Nothing to write the profiles into: the next frame makes them.
    regenerate_ = 1;
    return;
  }
  auto* record = buffer->Data<sLSCOutput>();
  const bool als = adaptive_->IsEnabled();
  MakeProfiles(config, record, als ? 1.1f : 1.0f,
               static_cast<uint16_t>(std::min(modulation_.Weight(), 256u)), splittingEnable_ != 0,
               eLSNormSelect{normSelect_});
  adaptive_->SetParamsCroppedImage(&cropped_, &record->meta.adjustedProfile);
  // Sets the temperature last stored in the snapshot, as there is no frame here from which UpdateT
  // could find a new one.
  adaptive_->SetALSManualCCT(als ? 1 : 0, snapshot_.cct);
  shading_->SetBaseProfile(&record->meta.baseProfile);
  shading_->SetAdjustedProfile(&record->meta.adjustedProfile);
  record->adaptive[0] = frameAdaptive_[0];
  record->adaptive[1] = frameAdaptive_[1];
  if (adaptive_->Method() == kALSMethodProfileSet || als) {
    // This goes through the live branch, so the profile set method uses the ratio maps and flags
    // currently held in the members.
    ApplyAdaptive(record, snapshot_.cct, false);
  }
  shading_->GetLSConfigsFromProfiles(&record->meta);
  snapshot_.alsEnabled = als ? 1 : 0;
  snapshot_.splitting = splittingEnable_;
  snapshot_.normSelect = normSelect_;
  record->snapshot = snapshot_;
  // Set without comparing sizes, unlike in ProcessLSC, because this record is made for a new crop.
  record->sizeChanged = 1;
  Post(buffer, record);
}

}  // namespace irisk
