// The sequencer at run time: each frame done stamps the captured frame with the configuration
// that produced it, steps the pattern, swaps in runtime updates, loads the coming frame one step
// ahead, reprograms the transmitter-bank cycle at its boundaries and starts deferred sequences.
// With them the recovery paths, the sensor's DNL self-test and the ToF start-up.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "base/arithmetic.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tof_raw.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/nvm/CNVStorageRegion.h"
#include "irisk/records/projector_mode.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk {
namespace {

using tof::kDnlConfigurations;
using tof::kDnlCycleFrames;
using tof::kDnlFrameIdBase;
using tof::kFnDnlActive;
using tof::kLaserType;
using tof::kRawFlags;
using tof::kRawFlagsSecond;
using tof::kRawFrameId;
using tof::kRawMetadataBytes;
using tof::kRawTemperature;
using tof::kRawTemperatureCode;
using tof::RawAt;

using Header = sCIspTofFrameSeqHeader;

constexpr int kDebugNotes = 20;
constexpr uint64_t kStreamInfoMetadataOffset = 12 * sizeof(uint32_t);  // the 13th word
constexpr uint8_t kSubFrameFlag = 0x80;
constexpr uint32_t kTempToSensorAfter = 10;  // frames
constexpr uint32_t kNoSequencePeriodNs = 33333333;
constexpr uint32_t kSoonestNs = 10;
constexpr uint16_t kDnlVersion = 6;
constexpr uint8_t kProjectorStateOff = 1;
constexpr uint32_t kTemperatureFault = 0x10;
constexpr uint32_t kDebugProjectorTemperature = 0x20;
// The laser's temperature record: its two readings, the NTC at byte 12 and the die at byte 24,
// and its overheat indication, the half-word at byte 32.
constexpr int kLaserNtc = 2;
constexpr int kLaserDie = 5;
constexpr uint32_t kLaserOverheat = 0xFFFF;
constexpr uint32_t kSection28Header = 0x1100A;
constexpr int kRecoveryPhyWait = 2;      // ticks
constexpr int kRecoveryEnableWait = 20;  // ticks
constexpr uint64_t kRecoveryStack = 1536;
// Special functions of the ToF sensor.
constexpr uint64_t kFnTemperature = 2;
constexpr uint64_t kFnDnlConfiguration = 5;
constexpr uint64_t kFnDnlCycling = 10;
constexpr uint64_t kFnEskanLink = 16;

}  // namespace

bool CTofSequencer::IsDnlActive() {
  return links.sensor != nullptr && links.sensor->SpecialFn(kFnDnlActive, 0, 0, 0) != 0;
}

void CTofSequencer::WriteFrameMetadata(uint8_t* raw, uint64_t rawBytes, uint64_t offset,
                                       uint8_t bank, uint16_t intensity) {
  // The sensor names the offset; the block is written only where the buffer holds it whole.
  if (offset > rawBytes || rawBytes - offset < sizeof(sTofFrameMetadata)) {
    VRM_ERROR_AT(DebugLevel(), "ToF metadata at %llu outside the %llu-byte frame\n",
                 static_cast<unsigned long long>(offset),
                 static_cast<unsigned long long>(rawBytes));
    return;
  }
  sTofFrameMetadata block = {};
  block.version = sTofFrameMetadata::kVersion;
  block.config = current_images_[bank];
  block.config.global.intensity = intensity;
  block.bankForm = formByte_;
  block.bank = bank;
  block.pllMultiplier = pll_;
  block.vspad = bias.vspad;
  block.writeCount = writeCounts_[bank];
  std::memcpy(raw + offset, &block, sizeof block);
}

void CTofSequencer::StepPattern() {
  previousPosition_ = position_;
  previousRepeat_ = repeat_;
  previous_ = current_;
  current_ = const_cast<Header*>(Advance(current_, &position_, &repeat_));
}

void CTofSequencer::ApplyRuntimeUpdate() {
  if (current_ == nullptr) {
    return;
  }
  const uint16_t id = static_cast<uint16_t>(current_->frameId);
  Header* before = nullptr;
  Header* update = updates_;
  while (update != nullptr && static_cast<uint16_t>(update->frameId) != id) {
    before = update;
    update = update->next;
  }
  if (update == nullptr) {
    return;
  }
  (before != nullptr ? before->next : updates_) = update->next;
  Header* replaced = current_;
  update->next = replaced->next;
  // Every link that led to the replaced record now leads to its update.
  for (uint32_t i = 0; i < sequenceCount_; ++i) {
    if (sequences_[i].head == replaced) {
      sequences_[i].head = update;
    }
    for (Header* r = sequences_[i].head; r != nullptr; r = r->next) {
      if (r->next == replaced) {
        r->next = update;
      }
    }
  }
  for (Header*& bankFrame : bankFrames_) {
    if (bankFrame == replaced) {
      bankFrame = update;
    }
  }
  if (previous_ != nullptr && previous_->next == replaced) {
    previous_->next = update;
  }
  // In a run of one record the frame just loaded is the replaced record too: the update, which
  // keeps its id, stands for it, as the record itself goes back to its pool.
  if (previous_ == replaced) {
    previous_ = update;
  }
  current_ = update;
  FreeRecord(replaced);
}

void CTofSequencer::PauseForNewSequence() {
  if (links.sensor != nullptr) {
    if (fsyncMode_ == 0) {
      links.sensor->TofPauseStreaming(true);
    } else if (fsyncMode_ == 2) {
      links.sensor->TofSetFreeRun(false);
    }
  }
  StopFsyncTimer();
  configureNewSequenceState = 2;
}

int CTofSequencer::TofFrameSeqOnFrameDone(uint8_t* raw, uint64_t rawBytes) {
  if (!sequencerActive || sequenceLock_ == nullptr) {
    DnlFrameDone(raw, rawBytes);
    return 0;
  }
  CTryLock lock(*sequenceLock_);
  if (!lock.Held()) {
    if (DebugLevel() >= kDebugNotes) {
      vrm::CLogger::Print("%s called while user is setting frame sequence.\n",
                          "TofFrameSeqOnFrameDone");
    }
    return 0;
  }
  CTOFSensor* sensor = links.sensor;
  CStrobeDriver* projector = links.projector;
  if (current_ == nullptr || previous_ == nullptr) {
    return 0;
  }
  const uint64_t metadataOffset = MetadataOffset();
  const uint8_t f = previous_->params.bank;
  const uint8_t e = current_->params.bank;
  uint16_t readBack = 0;
  FrameIntensity(f, e, &readBack);
  const bool hasMetadata = raw != nullptr && rawBytes >= kRawMetadataBytes;
  if (hasMetadata) {
    const auto frameId = RawAt<uint16_t>(raw, kRawFrameId);
    const uint16_t expected = current_images_[f].bank.frameTag;
    if (frameId == static_cast<uint16_t>(previous_->frameId)) {
      WriteFrameMetadata(raw, rawBytes, metadataOffset, f, readBack);
      if (current_images_[f].global.subFrames > 0) {
        raw[kRawFlags] |= kSubFrameFlag;
        if (rawBytes > kRawFlagsSecond) {
          raw[kRawFlagsSecond] |= kSubFrameFlag;
        }
      }
      matched_ = true;
    } else {
      if (metadataOffset <= rawBytes && rawBytes - metadataOffset >= sizeof(uint32_t)) {
        std::memset(raw + metadataOffset, 0, sizeof(uint32_t));
      }
      if (DebugLevel() >= kDebugNotes) {
        vrm::CLogger::Print("Metadata mismatch: Frame: %u Metadata: %u\n", unsigned{frameId},
                            unsigned{expected});
      }
      if (matched_) {
        matched_ = false;
      } else if (sensor != nullptr) {
        // Two in a row: the sensor has lost the cycle.
        sensor->TofTbcConfigSet(bankForm_ ? 3 : 4, 0);
        tbcCountdown_ = static_cast<uint8_t>(tbcNumber_ - 1);
        TofFrameSeqSetHwTbcConfig(1, false);
      }
    }
  }
  if (sensor != nullptr && projector != nullptr && sensor->SyncModeGet() == kTofSyncInternal &&
      IsTofComplianceModeEnabled() && compliance_.oneShot != 0) {
    uint8_t state = 0;
    projector->ProjectorState(false, &state);
    if (state != kProjectorStateOff && previous_->frameId == compliance_.oneShotEndId) {
      vrm::CLogger::Print("One shot compliance sequence done, turning off projector\n");
      projector->Standby(true);
    }
  }
  if (hasMetadata) {
    const auto rawTemperature = RawAt<uint16_t>(raw, kRawTemperature);
    bias.ProcessNewFrameTemp(rawTemperature, 0, raw[kRawTemperatureCode], biasDebugWord);
    if (frameCount > kTempToSensorAfter && sensor != nullptr) {
      sensor->SpecialFn(kFnTemperature, 1, rawTemperature, 0);
    }
    TofUpdateTempMeasurements(true);
  }
  current_images_[e] = next_images_[e];
  StepPattern();
  {
    CTryLock update(*updateLock_);
    if (update.Held()) {
      ApplyRuntimeUpdate();
    }
  }
  int result = 0;
  // Frames with sub-frames wait for the V-sync step of their own, unless the owner has none.
  if (next_images_[e].global.subFrames == 0 || subFramesLoadedAtDone_) {
    if (tbcCountdown_ == 0) {
      tbcCountdown_ = tbcNumber_;
    }
    if (tbcCountdown_ == 1) {
      TofFrameSeqSetHwTbcConfig(0, false);
      if (configureNewSequenceState == 1) {
        PauseForNewSequence();
      }
    }
    --tbcCountdown_;
    result = TofFrameSeqSetFrame(current_, true);
  }
  if (agileState_ != 0) {
    TofAgileClockingParamsUpdate();
  }
  if (tbcCountdown_ == 0 && tofFrameRate != 0 && tofFrameRate != appliedFrameRate) {
    appliedFrameRate = tofFrameRate;
    if (fsyncMode_ != 0) {
      SyncModeFor(false);
    }
    // The cycle has just begun: its count stays with the sensor's, whatever the new rate.
    const uint8_t countdown = tbcCountdown_;
    UpdateFrameSyncParams();
    tbcCountdown_ = countdown;
    if (sensor != nullptr) {
      sensor->TriggerManualSync();
    }
  }
  if (configureNewSequenceState == 2 && tbcCountdown_ == tbcNumber_ - 1) {
    configureNewSequenceState = 0;
    startingCompliance_ = pendingCompliance_;
    pendingCompliance_ = kComplianceOff;
    const int started = TofFrameSeqConfigureSequence(&pendingSequences_);
    startingCompliance_ = kComplianceOff;
    // A table that cannot be met changes nothing: the sensor, held for the change, runs on with
    // the pattern it has.
    if (started != 0 && sequencerActive) {
      StreamResume();
    }
  }
  PowerOffRequests();
  return result;
}

uint64_t CTofSequencer::MetadataOffset() {
  if (links.sensor == nullptr) {
    return 0;
  }
  const auto* info = links.sensor->StreamInfoGet(links.sensorConfiguration);
  if (info == nullptr) {
    return 0;
  }
  uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const uint8_t*>(info) + kStreamInfoMetadataOffset,
              sizeof word);
  return word;
}

void CTofSequencer::FrameIntensity(uint8_t f, uint8_t e, uint16_t* readBack) {
  CStrobeDriver* projector = links.projector;
  if (projector == nullptr) {
    return;
  }
  if (projectorEnable_[f] != 0) {
    projector->TofGetLaserIntensity(readBack);
  }
  if (projectorEnable_[e] == 0) {
    projector->TofSetLaserIntensity(0);
  } else if (!useFrameIntensity_) {
    projector->TofSetBankLaserIntensity(e);
  } else if (pendingIntensity_ != kNoIntensity && (pendingIntensity_ & kIntensityPending) != 0) {
    projector->TofSetLaserIntensity(static_cast<uint16_t>(pendingIntensity_));
    pendingIntensity_ &= ~kIntensityPending;
  }
}

void CTofSequencer::PowerOffRequests() {
  CStrobeDriver* projector = links.projector;
  if (projectorPowerOffRequest) {
    projectorPowerOffRequest = false;
    if (links.projectorUsed && projector != nullptr) {
      if (standbyBeforePowerOff_) {
        projector->Standby(true);
      }
      projector->PowerOff();
    }
  }
  if (sensorPowerOffRequest) {
    sensorPowerOffRequest = false;
    if (links.sensor != nullptr) {
      links.sensor->PowerOff();
    }
  }
}

void CTofSequencer::DnlFrameDone(uint8_t* raw, uint64_t rawBytes) {
  CTOFSensor* sensor = links.sensor;
  if (sensor == nullptr || links.projector == nullptr ||
      links.projector->GetLEDType() != kLaserType || raw == nullptr ||
      rawBytes < kRawMetadataBytes) {
    return;
  }
  if (RawAt<uint16_t>(raw, kRawFrameId) != kDnlFrameIdBase + dnlIndex_) {
    return;
  }
  DnlBlockWrite(raw, rawBytes, MetadataOffset());
  const float degrees = CTofVbdCtrlLoop::TemperatureOfCode(raw[kRawTemperatureCode]);
  vrm::CLogger::Print("DNL BIST FrameId=%d Temp=%f\n", int{RawAt<uint16_t>(raw, kRawFrameId)},
                      static_cast<double>(degrees));
  DnlCount();
}

void CTofSequencer::DnlBlockWrite(uint8_t* raw, uint64_t rawBytes, uint64_t offset) {
  if (offset > rawBytes || rawBytes - offset < sizeof(sTofFrameMetadata)) {
    return;
  }
  sTofFrameMetadata block = {};
  block.version = sTofFrameMetadata::kVersion;
  block.bankForm = formByte_;
  block.bank = dnlIndex_;
  block.pllMultiplier = pll_;
  block.vspad = bias.vspad;
  links.sensor->SpecialFn(kFnDnlConfiguration, dnlIndex_, reinterpret_cast<uint64_t>(&block.config),
                          sizeof block.config);
  block.config.v = kDnlVersion;
  std::memcpy(raw + offset, &block, sizeof block);
}

void CTofSequencer::DnlCount() {
  if (links.sensor->SpecialFn(kFnDnlCycling, 0, 0, 0) != 0) {
    if (++dnlFrames_ % kDnlCycleFrames == 0) {
      dnlIndex_ = static_cast<uint8_t>((dnlIndex_ + 1) % kDnlConfigurations);
      dnlPending_ = true;
      dnlFrames_ = 0;
      return;
    }
  }
  dnlApplied_ = true;
}

void CTofSequencer::applyNextFrameConfig() {
  if (!sequencerActive || stopping || sequenceLock_ == nullptr || current_ == nullptr) {
    return;
  }
  CTryLock lock(*sequenceLock_);
  if (!lock.Held()) {
    if (DebugLevel() >= kDebugNotes) {
      vrm::CLogger::Print("%s called while user is setting frame sequence.\n",
                          "applyNextFrameConfig");
    }
    return;
  }
  uint8_t rep = 0;
  if (current_->kind == Header::kFrame) {
    rep = reinterpret_cast<const sCIspTofFrameSeqFrame*>(current_)->config.global.subFrames;
  } else if (current_->kind == Header::kOffsetFrame) {
    rep = baseline_[current_->params.bank].global.subFrames;
  }
  if (rep == 0) {
    return;
  }
  if (tbcCountdown_ == 0) {
    tbcCountdown_ = tbcNumber_;
    if (tofFrameRate == 0) {
      StopFsyncTimer();
      setInternalTriggerSelection();
      UpdateFrameSyncParams();
    }
    if (configureNewSequenceState == 1) {
      PauseForNewSequence();
    }
    TofFrameSeqSetHwTbcConfig(0, false);
  }
  --tbcCountdown_;
  TofFrameSeqSetFrame(current_, true);
}

void CTofSequencer::TofSidebandErrorRecovery() {
  if (IsDnlActive() || IsTofComplianceModeEnabled() || stopping || !TimerTake()) {
    return;
  }
  StopFsyncTimer();
  double periodNs = kNoSequencePeriodNs;
  if (sequencerActive && previous_ != nullptr) {
    const sCIspTofFrameConfig& image = current_images_[previous_->params.bank];
    periodNs = TofGetFrameDuration(image.bank.periodCount, &image.global.modulation,
                                   image.global.subFrames, 255, true) *
               tbcNumber_ * 1e9;
  }
  const auto period = static_cast<uint32_t>(
      std::clamp(periodNs, static_cast<double>(kSoonestNs), static_cast<double>(0xFFFFFFFFu)));
  timer_->Start(period, 1, &TofTimerISRCallBack, this, kTriggerFree, kTriggerSource3,
                kTriggerEdge0);
}

void CTofSequencer::TofUpdateTempMeasurements(bool hasMetadata) {
  CStrobeDriver* projector = links.projector;
  if (projector == nullptr) {
    return;
  }
  sProjectorTemperature temperatures = {};
  projector->ProjectorTemperatureReadGet(&temperatures);
  if (hasMetadata) {
    // Signed fixed point with five fraction bits, for the host section's two words.
    temperature28Header = kSection28Header;
    // A reading past the words' range saturates, and one that is not a number gives 0.
    temperature28[0] = base::SaturatingCast<int32_t>(temperatures.temperature[kLaserNtc] * 32);
    temperature28[1] = base::SaturatingCast<int32_t>(temperatures.temperature[kLaserDie] * 32);
    temperature28Valid = true;
    if ((debugFlags & kDebugProjectorTemperature) != 0) {
      vrm::CLogger::Print("TofProjectorTemp: %d - %0.3f, %0.3f\n", static_cast<int>(frameCount),
                          static_cast<double>(temperatures.temperature[kLaserNtc]),
                          static_cast<double>(temperatures.temperature[kLaserDie]));
    }
  }
  if ((temperatures.metaWord & kLaserOverheat) != 0) {
    errorFlags |= kTemperatureFault;
  }
}

void CTofSequencer::TofInitModuleNVM() {
  CNVStorage* nvm = links.nvm;
  if (nvm == nullptr || links.sensor == nullptr) {
    return;  // no calibration: the bias loop stays uninitialised
  }
  const uint32_t size = nvm->SizeGet();
  delete[] nvmImage_;
  nvmImage_ = size != 0 ? new (std::nothrow) uint8_t[size] : nullptr;
  if (nvmImage_ == nullptr || nvm->Read(0, nvmImage_, size) == 0) {
    VRM_ERROR_AT(DebugLevel(), "%s: ToF calibration memory unreadable\n", links.name);
    delete[] nvmImage_;
    nvmImage_ = nullptr;
    return;
  }
  links.sensor->TofSetExternalNVM(nvmImage_, size);
  if (calibration_ == nullptr) {
    calibration_ = new (std::nothrow) sTofCalData;
  }
  if (calibration_ == nullptr || links.sensor->TofCalDataGet(calibration_) != 0) {
    delete calibration_;
    calibration_ = nullptr;
    return;
  }
  if (CStrobeDriver* projector = links.projector) {
    projector->TofSetLaserIntensityScale(calibration_->intensityScale);
    if (calibration_->version > sTofCalData::kVersionFrameIntensity) {
      useFrameIntensity_ = true;
    } else if (float value = 0;
               links.supply != nullptr &&
               projector->MiscOutputParamGet(eProjectorOutputParam{0}, &value) != 0) {
      // The laser's own calibration names the level of its supply output.
      links.supply->MiscOutputSet(kOutputDacPositive, value, -1, 0xFFFFFFFFu);
    }
  }
}

void CTofSequencer::TofInitCtrlLoop() {
  if (links.sensor == nullptr || calibration_ == nullptr) {
    return;
  }
  bias.supply = links.supply;
  bias.SetVSet(calibration_->vsetCode);
  if (calibration_->vspadCode != 0) {
    const float dac = static_cast<float>(calibration_->vspadCode >> 4) /
                      CTofVbdCtrlLoop::kDacCodes * CTofVbdCtrlLoop::kDacFullScale;
    bias.drive = 3 * dac;
    bias.vspad = CTofVbdCtrlLoop::BiasOfDac(dac);
    if (links.supply != nullptr) {
      links.supply->MiscOutputSet(kOutputDacNegative, bias.vspad * 1000.0f, -1, 0xFFFFFFFFu);
    }
  }
  bias.Initialise(calibration_->coefficientsHot, calibration_->coefficientsCold,
                  calibration_->threshold);
  links.sensor->SpecialFn(kFnTemperature, 0, 0, 0);
}

bool CTofSequencer::RecoveryClaim() {
  if (recoveryRunning_ != 0) {
    return false;
  }
  recoveryRunning_ = 1;
  return true;
}

void CTofSequencer::RecoveryRelease() { recoveryRunning_ = 0; }

int CTofSequencer::TofEskanRecoverSpawn() {
  if (links.sensor == nullptr || stopping || !RecoveryClaim()) {
    return 1;
  }
  vrm::CTaskPool* pool = vrm::CTaskPool::instance;
  const vrm::Task task =
      pool != nullptr ? pool->Spawn("IvekRecoverTask", pool->PriorityGet(0) + 1, kRecoveryStack,
                                    &CTofSequencer::TofEskanRecoverTask, this)
                      : 0;
  if (task == 0) {
    RecoveryRelease();
    return 1;
  }
  return 0;
}

void CTofSequencer::TofEskanRecoverTask(void* argument) {
  auto* sequencer = static_cast<CTofSequencer*>(argument);
  CTOFSensor* sensor = sequencer->links.sensor;
  if (!sequencer->stopping && sensor != nullptr) {
    const sTofLinks& links = sequencer->links;
    vrm::CLogger::Print("%s: eskan link disable\n", links.name);
    sensor->SpecialFn(kFnEskanLink, 1, 0, 0);
    vrm::CLogger::Print("LPDP PHY reset\n");
    if (links.lpdp != nullptr) {
      links.lpdp->PowerOnOff(false, links.channel,
                             static_cast<uint16_t>(links.sensorConfiguration));
    }
    vrm::os::TaskDelay(kRecoveryPhyWait);
    vrm::CLogger::Print("LPDP link training\n");
    if (links.lpdp != nullptr) {
      links.lpdp->LinkTraining(links.channel, static_cast<uint16_t>(links.sensorConfiguration),
                               links.linkParameter);
    }
    vrm::CLogger::Print("eskan link enable\n");
    sensor->SpecialFn(kFnEskanLink, 2, 0, 0);
    vrm::os::TaskDelay(kRecoveryEnableWait);
    vrm::CLogger::Print("eskan streaming start\n");
    sensor->StreamingStart();
    if (sensor->SyncModeGet() == kTofSyncInternal) {
      sequencer->TofStartInternalFSyncTimer();
    }
  }
  sequencer->RecoveryRelease();
}

}  // namespace irisk
