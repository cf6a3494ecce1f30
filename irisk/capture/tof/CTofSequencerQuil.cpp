// The generation-6 filter's sequencer: building a sequence at once, writing the banks of a
// running stream while it is paused, agile clock changes at the next hardware configuration, and
// the frame-done and self-test steps where they part from the capture core's.

#include "irisk/capture/tof/CTofSequencerQuil.h"

#include <cstring>

#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/capture/tof/tof_raw.h"
#include "irisk/capture/tof/tof_templates.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

using Header = sCIspTofFrameSeqHeader;

constexpr unsigned kLastComplianceMode = 39;
constexpr uint8_t kProjectorStateTorch = 4;
constexpr uint8_t kTbcResyncRevised = 4;  // the sensor's cycle set-up after a PLL change
constexpr uint32_t kLowRate = 1024;       // 4 fps: rates at which the laser is off between bursts
constexpr uint32_t kMidRate = 8192;       // 32 fps

}  // namespace

CTofSequencerQuil::CTofSequencerQuil(const sTofLinks& l) : CTofSequencer(l) {
  spotImageName_ = "nextFrameConfigs";
  spotEachAxis_ = true;
  singleBankFromFirst_ = true;
  indexSequenceOneBank_ = true;
  endlessAtZero_ = true;
  variantByBank_ = false;
  standbyBeforePowerOff_ = false;
  subFramesLoadedAtDone_ = true;
  complianceRows_ = tof::ComplianceRows(tof::kComplianceQuil);
}

int CTofSequencerQuil::TofFrameSeqInit() {
  projectorPowerOffRequest = sensorPowerOffRequest = false;
  agilePending_ = false;
  dnlChosen_ = false;
  const int result = CTofSequencer::TofFrameSeqInit();
  // Metadata carries the sensor's revision, 0 for the first (ES1) parts.
  formByte_ = links.sensor != nullptr ? static_cast<uint8_t>(links.sensor->SensorRevisionGet()) : 1;
  return result;
}

int CTofSequencerQuil::TofFrameSeqCreateSequence(const sCIspTofFrameSequences* sequences) {
  // The count indexes the 16-entry table; a cycle of no frames would count down from 255, and
  // the sensor cycles at most its four banks.
  if (sequences == nullptr || sequences->count == 0 || sequences->count > kTofSequences ||
      (useSequenceTbc_ && (sequences->tbc == 0 || sequences->tbc > kTofBanks)) ||
      framePool_ == nullptr) {
    VRM_ERROR_AT(DebugLevel(), "ToF sequence table refused\n");
    return 1;
  }
  if (SequencesCheck(sequences, false) != 0) {
    return 1;
  }
  return SequencesBuild(sequences);
}

int CTofSequencerQuil::SequenceStart(const sCIspTofFrameSequences* sequences) {
  return TofFrameSeqCreateSequence(sequences);
}

int CTofSequencerQuil::TofFrameSeqConfigureHW() {
  vrm::CScopedLock lock(*sequenceLock_);
  CTOFSensor* sensor = links.sensor;
  CStrobeDriver* projector = links.projector;
  const bool streaming = sensor != nullptr && sensor->IsStreamingGet();
  if (!streaming && projector != nullptr) {
    uint8_t state = 0;
    projector->ProjectorState(false, &state);
    projector->Reset();
    if (state == kProjectorStateTorch) {
      projector->LEDTorchControl(0);
    }
  }
  if (agilePending_) {
    agilePending_ = false;
    TofAgileClockingParamsUpdate();
  }
  PllRead();
  // A running sensor takes bank writes only while its streaming is paused.
  bool paused = false;
  auto pause = [&] {
    if (streaming && !paused) {
      StopFsyncTimer();
      sensor->TofPauseStreaming(true);
      paused = true;
    }
  };
  // A write that fails leaves no stream paused behind it.
  auto resume = [&](int result) {
    if (paused) {
      sensor->TofPauseStreaming(false);
    }
    return result;
  };
  for (uint32_t bank = 0; bank < kTofBanks; ++bank) {
    if ((preloadMask_ >> bank & 1) == 0) {
      continue;
    }
    pause();
    if (const int result = TofFrameSeqSetFrame(&preload_[bank].header, true); result != 0) {
      VRM_ERROR_AT(DebugLevel(), "TofFrameSeqSetFrame failed\n");
      return resume(result);
    }
    std::memset(static_cast<void*>(&preload_[bank]), 0, sizeof preload_[bank]);
    preload_[bank].header.kind = Header::kFrame;
  }
  preloadMask_ = 0;
  for (uint32_t bank = 0; bank < kTofBanks; ++bank) {
    const Header* record = bankFrames_[bank];
    if (record == nullptr) {
      continue;
    }
    pause();
    const int result = TofFrameSeqSetFrame(record, true);
    if (record->kind == Header::kFrame && result != 0) {
      VRM_ERROR_AT(DebugLevel(), "TofFrameSeqSetFrame failed\n");
      return resume(result);
    }
  }
  // The banks now hold what their first frames are captured with, so the first frame's metadata
  // is stamped with its own configuration rather than the one before the sequence.
  std::memcpy(current_images_, next_images_, sizeof(sCIspTofFrameConfig) * kTofBanks);
  if (const int result = FirstFrameSet(); result != 0) {
    return resume(result);
  }
  if (sensor == nullptr) {
    return 0;
  }
  sensor->TofForceI2CCutoff();
  TofInitCtrlLoop();
  if (paused) {
    sensor->TofPauseStreaming(false);
    if (sensor->SyncModeGet() == kTofSyncInternal) {
      TofStartInternalFSyncTimer();
    }
  }
  if (fsyncMode_ != 0) {
    SyncModeFor(false);
  }
  return 0;
}

int CTofSequencerQuil::TofCurrAgileFreqArraySet(unsigned long, const unsigned* params,
                                                unsigned count) {
  sCIspTofAgileClockingParams agile;
  if (!AgileParamsCheck(params, count, &agile)) {
    return 1;
  }
  agile_ = agile;
  agilePending_ = true;
  if (links.sensor != nullptr && !links.sensor->IsStreamingGet()) {
    links.sensor->TofPllVtMpySet(agile_.pllMultiplier, false);
  }
  return 0;
}

void CTofSequencerQuil::TofAgileClockingParamsUpdate() {
  AgileLog(&agile_);
  CTOFSensor* sensor = links.sensor;
  if (sensor == nullptr || !sensor->IsStreamingGet()) {
    UpdateFramesDuration(&agile_);
    return;
  }
  if (agile_.pllMultiplier == sensor->TofPllVtMpyGet()) {
    UpdateFramesDuration(&agile_);
    if (sensor->SyncModeGet() == kTofSyncInternal) {
      TofStartInternalFSyncTimer();
    }
    return;
  }
  // A new PLL: the stream stops, the link trains again at the new rate, and it starts over.
  sensor->StreamingStop();
  vrm::os::TaskDelay(1);
  UpdateFramesDuration(&agile_);
  LinkRateSetup();
  sensor->TofPllVtMpySet(agile_.pllMultiplier, true);
  sensor->LpdpLinkTraining();
  sensor->TofTbcConfigSet(kTbcResyncRevised, 0);
  sensor->StreamingStart();
  PllRead();
  if (sensor->SyncModeGet() == kTofSyncInternal) {
    TofStartInternalFSyncTimer();
  }
}

void CTofSequencerQuil::PllRead() {
  if (links.sensor != nullptr) {
    pll_ = links.sensor->TofPllVtMpyGet();
  }
}

void CTofSequencerQuil::TofOnFakeFSyncTimer() {
  CTOFSensor* sensor = links.sensor;
  if (sensor == nullptr || sequenceLock_ == nullptr) {
    return;
  }
  const bool redo = SensorPowerUp();
  {
    vrm::CScopedLock lock(*sequenceLock_);
    CStrobeDriver* projector = links.projector;
    if ((tofFrameRate == kMidRate || tofFrameRate == kLowRate) && links.projectorUsed &&
        projector != nullptr && projector->IsPowerOn() == 0) {
      projector->PowerOn();
      projector->Standby(true);
      projector->Standby(false);
      if (current_ != nullptr) {
        ApplyIntensityFor(current_->params.bank);
      }
    }
    if (redo) {
      StreamRestart();
    }
  }
  if (IsDnlActive()) {
    if (!dnlChosen_) {
      dnlIndex_ = static_cast<uint8_t>(sensor->SpecialFn(tof::kFnDnlSelect, dnlIndex_, 0, 0));
    }
    DnlTimerStart();
  }
  sensor->TriggerManualSync();
}

int CTofSequencerQuil::TofFrameSeqOnFrameDone(uint8_t* raw, uint64_t rawBytes) {
  PllRead();
  const bool active = sequencerActive;
  const int result = CTofSequencer::TofFrameSeqOnFrameDone(raw, rawBytes);
  // The self-test's frames are stamped whether or not a sequence runs beside them.
  if (active) {
    DnlFrameDone(raw, rawBytes);
  }
  return result;
}

void CTofSequencerQuil::FrameIntensity(uint8_t, uint8_t next, uint16_t* readBack) {
  if (links.projector == nullptr) {
    return;
  }
  links.projector->TofGetLaserIntensity(readBack);
  ApplyIntensityFor(next);
}

void CTofSequencerQuil::DnlFrameDone(uint8_t* raw, uint64_t rawBytes) {
  CTOFSensor* sensor = links.sensor;
  if (sensor == nullptr || links.projector == nullptr ||
      links.projector->GetLEDType() != tof::kLaserType || raw == nullptr ||
      rawBytes < tof::kRawMetadataBytes) {
    return;
  }
  const auto frameId = tof::RawAt<uint16_t>(raw, tof::kRawFrameId);
  if (frameId != tof::kDnlFrameIdBase + dnlIndex_) {
    return;
  }
  DnlBlockWrite(raw, rawBytes, MetadataOffset());
  vrm::CLogger::Print("DNL BIST FrameId=%d\n", int{frameId});
  const uint8_t index = dnlIndex_;
  const uint32_t counted = dnlFrames_;
  DnlCount();
  // Only a cycling self-test keeps its index across rounds: a new index is chosen by the next
  // timer round, and until then the one in use stays. Without cycling every round chooses.
  if (dnlIndex_ != index) {
    dnlChosen_ = false;
  } else if (dnlFrames_ != counted) {
    dnlChosen_ = true;
  }
}

void CTofSequencerQuil::BuiltinSyncMode(unsigned type) {
  if (links.sensor != nullptr) {
    links.sensor->SetSyncMode(type == 102 ? kTofSyncExternal : kTofSyncInternal);
  }
}

void CTofSequencerQuil::ComplianceSyncMode() {
  if (links.sensor != nullptr) {
    links.sensor->SetSyncMode(kTofSyncInternal);
  }
}

int CTofSequencerQuil::TofStartComplianceMode(unsigned mode, bool oneShot) {
  // Modes past the table have no frames, and a sequence of none is not one to create.
  if (mode > kLastComplianceMode) {
    VRM_ERROR_AT(DebugLevel(), "ToF compliance mode %u refused\n", mode);
    return 1;
  }
  return CTofSequencer::TofStartComplianceMode(mode, oneShot);
}

void CTofSequencerQuil::TofUpdateTempMeasurements(bool hasMetadata) {
  CTofSequencer::TofUpdateTempMeasurements(hasMetadata);
  if (temperature28Valid) {
    TemperatureSectionWrite(temperature28Header, temperature28[0], temperature28[1]);
    temperature28Valid = false;
  }
}

}  // namespace irisk
