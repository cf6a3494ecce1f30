// Sequences that the sequencer builds for itself: the bring-up and calibration set (multi-bank
// configurations, scan patterns walked across the pixel array, a byte-pair sweep) and the
// compliance mode, four frames of fixed exposures for laser-safety measurements.

#include <algorithm>
#include <cstring>
#include <iterator>

#include "irisk/bases/CTOFSensor.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tof_templates.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr unsigned kKeep = 0xFFFFFFFF;  // an argument that leaves its field alone
constexpr uint16_t kMaskAll = 0x0FFF;
constexpr uint8_t kMaskModeAll = 3;
constexpr uint32_t kIdBases[2] = {10000, 20000};
constexpr uint64_t kFnSensorVariant = 11;

constexpr uint32_t kComplianceFirstId = 100;
constexpr uint32_t kComplianceFrames = 4;
constexpr unsigned kBankedTypes = 36;  // compliance modes that take their bank from mode / 3
constexpr unsigned kLastType = 39;

struct sOffsetWalk {
  int8_t stepX;
  int8_t steps;  // per row
  int8_t rowEndY;
  int8_t lastRowEndY;
  uint8_t rows;
};

/// Scan patterns walked across the array: each row ends by moving back and one line down, the
/// last row back to where it began.
constexpr sOffsetWalk kWalk201 = {2, 8, 2, -8, 5};
constexpr sOffsetWalk kWalk202 = {1, 17, 1, -9, 10};
constexpr uint8_t kSweepSteps = 70;  // byte pairs (j, j + 70)

void FillMasks(sCIspTofFrameConfig* config, int onlyTable) {
  for (uint32_t t = 0; t < kTofMaskTables; ++t) {
    const uint16_t value = onlyTable < 0 || static_cast<uint32_t>(onlyTable) == t ? kMaskAll : 0;
    for (uint32_t r = 0; r < kTofScanRows; ++r) {
      config->bank.masks[t][r] = value;
    }
  }
}

/// Takes from a template the fields that a built-in sequence sets over a bank's own.
void TakeTemplateFields(const sCIspTofFrameConfig& from, sCIspTofFrameConfig* to) {
  to->om = 0;
  std::memcpy(to->bank.spCfg.spx, from.bank.spCfg.spx, sizeof to->bank.spCfg.spx);
  std::memcpy(to->bank.spCfg.spy, from.bank.spCfg.spy, sizeof to->bank.spCfg.spy);
  for (uint32_t i = 2; i < 6; ++i) {  // configuration bytes 1610 to 1617
    to->bank.bankValues[i] = from.bank.bankValues[i];
  }
  to->global.modulation = from.global.modulation;
  to->global.subFrames = from.global.subFrames;
  std::memcpy(to->bank.masks, from.bank.masks, sizeof to->bank.masks);
  to->bank.bankValue = from.bank.bankValue;
  to->bank.periodCount = from.bank.periodCount;
  to->bank.exposureCount = from.bank.exposureCount;
}

sCIspTofBankCommandParams ParamsFor(unsigned bank) {
  sCIspTofBankCommandParams params = {};
  params.bank = static_cast<uint8_t>(bank);
  params.further[0] = static_cast<uint8_t>(bank);
  return params;
}

}  // namespace

void CTofSequencer::BankForBuiltin(unsigned bank, const sCIspTofFrameConfig& fallback) {
  work_[bank] = (preloadMask_ >> bank & 1) != 0 ? preload_[bank].config : fallback;
}

int CTofSequencer::SequenceStart(const sCIspTofFrameSequences* sequences) {
  return DeferOrConfigure(sequences);
}

int CTofSequencer::DeferOrConfigure(const sCIspTofFrameSequences* sequences) {
  if (SequenceDeferred()) {
    SequenceDefer(sequences);
    return 0;
  }
  return TofFrameSeqConfigureSequence(sequences);
}

bool CTofSequencer::IntoStreamAtOnce() const {
  return !SequenceDeferred() && links.sensor != nullptr && links.sensor->IsStreamingGet();
}

int CTofSequencer::BuiltinOffsetFrames(unsigned type, unsigned first, unsigned banksFrom,
                                       unsigned banksTo, unsigned* next) {
  const unsigned family = type % 100;
  unsigned id = first;
  auto add = [&](int dx, int dy, uint8_t pairA, uint8_t pairB, unsigned flags) {
    const sCIspTofBankXyShiftParams shift = {static_cast<int8_t>(dx), static_cast<int8_t>(dy)};
    const uint8_t pair[2] = {pairA, pairB};
    for (unsigned bank = banksFrom; bank < banksTo; ++bank) {
      const sCIspTofBankCommandParams params = ParamsFor(bank);
      TofFrameSeqAddOffsetFrame(&params, &shift, pair, &work_[bank].global, id++, flags);
    }
  };
  if (family == 3) {
    for (uint8_t j = 0; j < kSweepSteps; ++j) {
      add(0, 0, j, static_cast<uint8_t>(j + kSweepSteps), kOffsetXyShift | kOffsetBytePair);
    }
  } else {
    const sOffsetWalk& walk = family == 1 ? kWalk201 : kWalk202;
    for (uint8_t row = 0; row < walk.rows; ++row) {
      for (int8_t step = 0; step < walk.steps; ++step) {
        add(walk.stepX, 0, 0, 0, kOffsetXyShift);
      }
      const int back = -walk.stepX * walk.steps;
      add(back, row + 1 == walk.rows ? walk.lastRowEndY : walk.rowEndY, 0, 0, kOffsetXyShift);
    }
  }
  *next = id;
  return 0;
}

int CTofSequencer::TofConfigureBuiltinSequence(unsigned type, unsigned index, unsigned b,
                                               unsigned c, unsigned d) {
  if (work_ == nullptr) {
    return 1;
  }
  const unsigned selected = std::min(d, kTofBanks);
  const bool allBanks = selected == kTofBanks;
  const unsigned banksFrom = allBanks ? 0 : selected;
  const unsigned banksTo = allBanks ? kTofBanks : selected + 1;
  const unsigned family = type % 100;
  const bool offsetFamily = (type >= 201 && type <= 203) || (type >= 301 && type <= 303);
  unsigned first = 0;
  sCIspTofFrameConfig model;
  switch (type) {
    case 101:
    case 102:
      for (unsigned bank = 0; bank < kTofBanks; ++bank) {
        tof::FrameTemplate(static_cast<tof::eTemplate>(tof::kTemplateM0 + bank), &work_[bank]);
      }
      first = kIdBases[idBase_];
      break;
    case 103:
      // The multi-bank set has four templates; another index names none.
      if (index >= kTofBanks) {
        return 1;
      }
      tof::FrameTemplate(static_cast<tof::eTemplate>(tof::kTemplateM0 + index), &model);
      std::fill(work_, work_ + kTofBanks, model);
      first = kIdBases[idBase_];
      break;
    case 201:
    case 202:
    case 203:
    case 301:
    case 302:
    case 303: {
      tof::FrameTemplate(static_cast<tof::eTemplate>(tof::kTemplateS0 + family), &model);
      for (unsigned bank = 0; bank < kTofBanks; ++bank) {
        if (type < 300) {
          work_[bank] = model;
        } else {
          BankForBuiltin(bank, baseline_[bank]);
          TakeTemplateFields(model, &work_[bank]);
        }
      }
      static constexpr unsigned kFirstIds[] = {0, 11264, 50176};
      first = kFirstIds[family - 1];
      break;
    }
    case 204:
      tof::FrameTemplate(tof::kTemplateS0, &model);
      for (unsigned bank = 0; bank < kTofBanks; ++bank) {
        sCIspTofFrameConfig& config = work_[bank] = model;
        const uint64_t variant =
            links.sensor != nullptr
                ? links.sensor->SpecialFn(kFnSensorVariant, variantByBank_ ? bank : 0, 0, 0)
                : 0;
        const bool known = variant == 1 || variant == 2;
        config.bank.periodCount = known ? 761843 : 900360;
        config.bank.exposureCount = known ? 738757 : 873077;
        config.bank.sensorType = variant == 1 ? 33 : variant == 2 ? 19 : 209;
        config.global.modulation.entries[0].multiplier = known ? 52 : 44;
        config.bank.spCfg.bytePair[0] = 64;
        config.bank.spCfg.bytePair[1] = 74;
      }
      first = 53248;
      break;
    case 304:
      for (unsigned bank = 0; bank < kTofBanks; ++bank) {
        BankForBuiltin(bank, baseline_[bank]);
      }
      first = 53248;
      break;
    default:
      return 1;
  }
  if (offsetFamily) {
    for (unsigned bank = 0; bank < kTofBanks; ++bank) {
      if (index != kKeep) {
        work_[bank].global.intensity = static_cast<uint16_t>(index);
      }
      if (b != kKeep) {
        work_[bank].bank.overrides[0] = static_cast<uint8_t>(b);
      }
      if (c != kKeep) {
        work_[bank].bank.overrides[1] = static_cast<uint8_t>(c);
      }
    }
  }
  if (type == 204 || type == 304) {
    if (allBanks) {
      for (unsigned bank = 0; bank < kTofBanks; ++bank) {
        work_[bank].bank.maskMode[0] = work_[bank].bank.maskMode[1] =
            static_cast<uint8_t>(bank % 2 + 1);
        FillMasks(&work_[bank], static_cast<int>(bank));
      }
    } else {
      work_[selected].bank.maskMode[0] = work_[selected].bank.maskMode[1] = kMaskModeAll;
      FillMasks(&work_[selected], -1);
    }
  }
  unsigned last = first;
  if (type == 103) {
    const sCIspTofBankCommandParams params = ParamsFor(index);
    for (unsigned i = 0; i < kTofBanks; ++i) {
      TofFrameSeqAddFrame(&params, &work_[index], first + i, false);
    }
    last = first + kTofBanks - 1;
  } else if (offsetFamily) {
    for (unsigned bank = banksFrom; bank < banksTo; ++bank) {
      const sCIspTofBankCommandParams params = ParamsFor(bank);
      TofPreloadFrame(&params, &work_[bank], false);
    }
    unsigned next = first;
    BuiltinOffsetFrames(type, first, banksFrom, banksTo, &next);
    last = next - 1;
  } else {
    // One frame a bank, its id first + bank; a single bank's sequence is that frame alone, with
    // its bank's id or, for the generation-6 filter, the first.
    const unsigned idOffset = singleBankFromFirst_ ? banksFrom : 0;
    for (unsigned bank = banksFrom; bank < banksTo; ++bank) {
      const sCIspTofBankCommandParams params = ParamsFor(bank);
      TofFrameSeqAddFrame(&params, &work_[bank], first + bank - idOffset, false);
    }
    last = first + banksTo - 1 - idOffset;
    first += banksFrom - idOffset;
  }
  sCIspTofFrameSequences sequences = {};
  sequences.count = 1;
  sequences.tbc = type == 103 && indexSequenceOneBank_ ? 1 : 4;
  sequences.sequences[0] = {static_cast<uint16_t>(first), static_cast<uint16_t>(last), 1};
  // A sequence loaded into a stream at once starts in its own sync, as one kept for the end of
  // the running cycle does.
  const bool intoStream = IntoStreamAtOnce();
  if (intoStream) {
    BuiltinSyncMode(type);
  }
  const int result = SequenceStart(&sequences);
  if (!intoStream) {
    BuiltinSyncMode(type);
  }
  idBase_ = !idBase_;
  return result;
}

void CTofSequencer::BuiltinSyncMode(unsigned type) {
  const bool external = type == 102;
  if (FramesSet() && external != (fsyncMode_ == 0)) {
    VRM_WARNING_AT(DebugLevel(), "Frames are already set/preloaded");
    VRM_WARNING_AT(DebugLevel(), "Skipping exposure time update");
  }
  if (external) {
    SyncModeFor(true);
  } else {
    fsyncMode_ = 1;
    countScale_ = 1.0f;
    if (links.sensor != nullptr) {
      links.sensor->SetSyncMode(kTofSyncInternal);
    }
  }
}

int CTofSequencer::TofStartComplianceMode(unsigned type, bool oneShot) {
  tof::ComplianceTemplate(&compliance_);
  std::memset(&compliance_.sequences, 0, sizeof compliance_.sequences);
  const unsigned bank = type < kBankedTypes ? type / 3 % kTofBanks
                        : type <= kLastType ? type % kTofBanks
                                            : kTofBanks;
  compliance_.oneShot = oneShot ? 1 : 0;
  compliance_.params = ParamsFor(bank < kTofBanks ? bank : 0);
  if (bank < kTofBanks) {
    const sComplianceRow& row =
        complianceRows_[type < kBankedTypes ? type / 12 * 3 + type % 3 : tof::kComplianceRows - 1];
    compliance_.oneShotEndId = row.oneShotEnd;
    for (uint32_t i = 0; i < kComplianceFrames; ++i) {
      sCIspTofFrameConfig frame = compliance_.frame;
      frame.bank.exposureCount = row.exposure[i];
      frame.bank.periodCount = row.period[i];
      if (row.intensity[i] != kTemplateIntensity) {
        frame.global.intensity = row.intensity[i];
      }
      if (row.multiplier != 0) {
        frame.global.modulation.entries[0].multiplier = row.multiplier;
      }
      TofFrameSeqAddFrame(&compliance_.params, &frame, kComplianceFirstId + i, false);
    }
    compliance_.sequences.count = 1;
    compliance_.sequences.tbc = 4;
    compliance_.sequences.sequences[0] = {kComplianceFirstId,
                                          kComplianceFirstId + kComplianceFrames - 1, 1};
  }
  const bool deferred = SequenceDeferred();
  // A sequence loaded into a stream at once starts in compliance mode and its sync: its frames
  // are the sensor's to run on its own, not the burst timer's.
  const bool intoStream = IntoStreamAtOnce();
  if (!deferred) {
    startingCompliance_ = static_cast<int32_t>(type);
  }
  if (intoStream) {
    ComplianceSyncMode();
  }
  const int result = SequenceStart(&compliance_.sequences);
  startingCompliance_ = kComplianceOff;
  compliance_.mode = static_cast<int32_t>(type);
  // A sequence kept for the end of the running cycle comes on with its mode.
  if (deferred && configureNewSequenceState == 1) {
    pendingCompliance_ = compliance_.mode;
  }
  if (!intoStream) {
    ComplianceSyncMode();
  }
  return result;
}

void CTofSequencer::ComplianceSyncMode() {
  if (links.sensor == nullptr) {
    return;
  }
  if (FramesSet() && fsyncMode_ == 0) {
    VRM_WARNING_AT(DebugLevel(), "Frames are already set/preloaded");
    VRM_WARNING_AT(DebugLevel(), "Skipping exposure time update");
  }
  fsyncMode_ = 2;
  countScale_ = 1.0f;
  links.sensor->SetSyncMode(kTofSyncInternal);
}

}  // namespace irisk
