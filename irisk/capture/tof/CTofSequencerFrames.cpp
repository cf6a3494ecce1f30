// The sequencer's records: the two pools, the sorted lists of frames waiting for a sequence and
// of runtime updates, the sequence table built from the host's runs, and the check of each
// frame's blanking.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "base/arithmetic.h"
#include "irisk/bases/CTOFSensor.h"
#include "irisk/capture/tof/CTofSequencer.h"
#include "irisk/capture/tof/tof_templates.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

constexpr double kClockHz = 1.2e9;        // the modulation clock at the nominal PLL
constexpr uint32_t kFrameDoneLimit = 32;  // frames without a frame done before the watchdog
// The least blanking between exposure and the next frame, in ms: one exposure, and per sub-frame.
constexpr double kBlankingMs = 0.4;
constexpr double kBlankingMsSub[kTofMaxSubFrames] = {0.33, 0.4};

}  // namespace

CTofSequencer::CTofSequencer(const sTofLinks& l)
    : links(l), complianceRows_(tof::ComplianceRows(tof::kComplianceCore)) {
  bias.supply = links.supply;
}

CTofSequencer::~CTofSequencer() {
  TimerReturn();
  delete[] framePool_;
  delete[] offsetPool_;
  delete[] current_images_;
  delete[] next_images_;
  delete[] baseline_;
  delete[] preload_;
  delete[] work_;
  delete[] nvmImage_;
  delete calibration_;
  delete sequenceLock_;
  delete updateLock_;
}

int CTofSequencer::DebugLevel() const { return debugLevel; }

bool CTofSequencer::GlobalConfigInRange(const sCIspTofGlobalConfig& global) {
  const sCIspTofPriModulation& modulation = global.modulation;
  if (modulation.entriesMinusOne >= kTofModulationEntries || global.subFrames > kTofMaxSubFrames) {
    return false;
  }
  // Every duration divides by a multiplier; a cycle of no units has no duration.
  uint32_t units = 0;
  for (uint32_t i = 0; i <= modulation.entriesMinusOne; ++i) {
    if (modulation.entries[i].multiplier == 0) {
      return false;
    }
    units += modulation.entries[i].count;
  }
  for (uint32_t k = 0; k < global.subFrames; ++k) {
    if (modulation.entries[k].multiplier == 0) {
      return false;
    }
  }
  return global.subFrames != 0 || units != 0;
}

bool CTofSequencer::FrameConfigInRange(const sCIspTofFrameConfig& config) {
  return GlobalConfigInRange(config.global);
}

int CTofSequencer::TofFrameSeqInit() {
  delete sequenceLock_;
  delete updateLock_;
  sequenceLock_ = new vrm::CPooledResource("tof sequence");
  updateLock_ = new vrm::CPooledResource("tof update");
  if (framePool_ == nullptr) {
    framePool_ = new (std::nothrow) sCIspTofFrameSeqFrame[kFramePool];
    offsetPool_ = new (std::nothrow) sCIspTofFrameSeqOffsetFrame[kOffsetFramePool];
    current_images_ = new (std::nothrow) sCIspTofFrameConfig[kTofBanks];
    next_images_ = new (std::nothrow) sCIspTofFrameConfig[kTofBanks];
    baseline_ = new (std::nothrow) sCIspTofFrameConfig[kTofBanks];
    preload_ = new (std::nothrow) sCIspTofFrameSeqFrame[kTofBanks];
    work_ = new (std::nothrow) sCIspTofFrameConfig[kTofBanks];
  }
  if (framePool_ == nullptr || offsetPool_ == nullptr || current_images_ == nullptr ||
      next_images_ == nullptr || baseline_ == nullptr || preload_ == nullptr || work_ == nullptr) {
    VRM_ERROR_AT(DebugLevel(), "%s: no memory for the ToF sequencer\n", links.name);
    return 1;
  }
  std::memset(framePool_, 0, sizeof(sCIspTofFrameSeqFrame) * kFramePool);
  freeFrames_ = nullptr;
  for (uint32_t i = kFramePool; i-- > 0;) {
    framePool_[i].header.kind = sCIspTofFrameSeqHeader::kFrame;
    framePool_[i].header.next = freeFrames_;
    freeFrames_ = &framePool_[i].header;
  }
  std::memset(offsetPool_, 0, sizeof(sCIspTofFrameSeqOffsetFrame) * kOffsetFramePool);
  freeOffsets_ = nullptr;
  for (uint32_t i = kOffsetFramePool; i-- > 0;) {
    offsetPool_[i].header.kind = sCIspTofFrameSeqHeader::kOffsetFrame;
    offsetPool_[i].header.next = freeOffsets_;
    freeOffsets_ = &offsetPool_[i].header;
  }
  newFrames_ = updates_ = nullptr;
  std::fill(std::begin(sequences_), std::end(sequences_), sSequenceEntry{});
  sequenceCount_ = 0;
  for (sCIspTofFrameConfig* images : {current_images_, next_images_, baseline_, work_}) {
    std::memset(images, 0, sizeof(sCIspTofFrameConfig) * kTofBanks);
  }
  std::fill(std::begin(baselineTp_), std::end(baselineTp_), 0.0f);
  std::fill(std::begin(baselineTe_), std::end(baselineTe_), 0.0f);
  std::fill(std::begin(bankFrames_), std::end(bankFrames_), nullptr);
  std::memset(preload_, 0, sizeof(sCIspTofFrameSeqFrame) * kTofBanks);
  for (uint32_t bank = 0; bank < kTofBanks; ++bank) {
    preload_[bank].header.kind = sCIspTofFrameSeqHeader::kFrame;
  }
  preloadMask_ = 0;
  std::fill(std::begin(writeCounts_), std::end(writeCounts_), 0);
  std::fill(std::begin(bankShift_), std::end(bankShift_), sCIspTofBankXyShiftParams{});
  tbcNumber_ = tbcCountdown_ = hostTbc_ = 0;
  current_ = previous_ = nullptr;
  position_ = repeat_ = 0;
  agile_ = {};
  agileOn_ = false;
  agileState_ = 0;
  configureNewSequenceState = 0;
  pendingCompliance_ = startingCompliance_ = kComplianceOff;
  sequencerActive = false;

  pendingIntensity_ = kNoIntensity;
  fsyncMode_ = 2;
  countScale_ = 1.0f;
  links.initialFrameRate = kRate120;
  tofFrameRate = kRate120;
  appliedFrameRate = kRate120;
  links.frameDoneLimit = kFrameDoneLimit;
  tof::ComplianceTemplate(&compliance_);

  bankForm_ = links.sensor == nullptr || links.sensor->ModuleValueGet() != 0;
  formByte_ = bankForm_ ? 1 : 0;
  TofInitModuleNVM();
  return 0;
}

bool CTofSequencer::Start(int ownerDebugLevel) {
  debugLevel = ownerDebugLevel;
  if (TofFrameSeqInit() != 0) {
    VRM_ERROR_AT(DebugLevel(), "%s: no ToF sequencer\n", links.name);
    return false;
  }
  return true;
}

void CTofSequencer::Stop() {
  TofFrameSeqReset();
  TofFrameSeqCleanup();
}

uint32_t CTofSequencer::FreeFrames() const {
  uint32_t count = 0;
  for (const sCIspTofFrameSeqHeader* r = freeFrames_; r != nullptr; r = r->next) {
    ++count;
  }
  return count;
}

uint32_t CTofSequencer::FreeOffsetFrames() const {
  uint32_t count = 0;
  for (const sCIspTofFrameSeqHeader* r = freeOffsets_; r != nullptr; r = r->next) {
    ++count;
  }
  return count;
}

void CTofSequencer::FreeRecord(sCIspTofFrameSeqHeader* record) {
  const uint32_t kind = record->kind;
  if (kind == sCIspTofFrameSeqHeader::kFrame) {
    std::memset(static_cast<void*>(record), 0, sizeof(sCIspTofFrameSeqFrame));
    record->next = freeFrames_;
    freeFrames_ = record;
  } else {
    std::memset(static_cast<void*>(record), 0, sizeof(sCIspTofFrameSeqOffsetFrame));
    record->next = freeOffsets_;
    freeOffsets_ = record;
  }
  record->kind = kind;
}

sCIspTofFrameSeqHeader* CTofSequencer::TakeFrame() {
  sCIspTofFrameSeqHeader* record = freeFrames_;
  if (record != nullptr) {
    freeFrames_ = record->next;
    record->next = nullptr;
  }
  return record;
}

sCIspTofFrameSeqHeader* CTofSequencer::TakeOffsetFrame() {
  sCIspTofFrameSeqHeader* record = freeOffsets_;
  if (record != nullptr) {
    freeOffsets_ = record->next;
    record->next = nullptr;
  }
  return record;
}

bool CTofSequencer::InAnySequence(uint32_t frameId) const {
  for (uint32_t i = 0; i < sequenceCount_; ++i) {
    if (frameId >= sequences_[i].range.first && frameId <= sequences_[i].range.last) {
      return true;
    }
  }
  return false;
}

int CTofSequencer::TofFrameSeqAddFrame(const sCIspTofBankCommandParams* params,
                                       const sCIspTofFrameConfig* config, unsigned frameId,
                                       bool scaleCounts) {
  // A bank, entry count or sub-frame count beyond the tables is refused before anything moves.
  if (params == nullptr || config == nullptr || params->bank >= kTofBanks ||
      !FrameConfigInRange(*config) || framePool_ == nullptr) {
    VRM_ERROR_AT(DebugLevel(), "ToF frame %u refused: out of range\n", frameId);
    return 1;
  }
  vrm::CScopedLock lock(*sequenceLock_);
  sCIspTofFrameSeqHeader* record = TakeFrame();
  if (record == nullptr) {
    VRM_ERROR_AT(DebugLevel(), "No free frames for sequence\n");
    return 1;
  }
  auto* frame = reinterpret_cast<sCIspTofFrameSeqFrame*>(record);
  record->frameId = frameId;
  record->params = *params;
  frame->config = *config;
  ValidateFrameConfig(frame, scaleCounts);
  BuildFrameHardware(frame);
  if (links.sensor != nullptr && links.sensor->IsStreamingGet() && InAnySequence(frameId)) {
    if (agileOn_) {
      TofUpdateFrameDuration(frame, &agile_);
    }
    vrm::CScopedLock update(*updateLock_);
    TofFrameSeqInsertSorted(&updates_, record);
    return 0;
  }
  TofFrameSeqInsertSorted(&newFrames_, record);
  return 0;
}

int CTofSequencer::TofFrameSeqAddOffsetFrame(const sCIspTofBankCommandParams* params,
                                             const sCIspTofBankXyShiftParams* shift,
                                             const unsigned char* bytePair,
                                             const sCIspTofGlobalConfig* global, unsigned frameId,
                                             unsigned flags) {
  if (params == nullptr || shift == nullptr || bytePair == nullptr || global == nullptr ||
      params->bank >= kTofBanks || global->modulation.entriesMinusOne >= kTofModulationEntries ||
      ((flags & kOffsetSubFrames) != 0 && global->subFrames > kTofMaxSubFrames) ||
      ((flags & kOffsetModulation) != 0 && !GlobalConfigInRange(*global)) ||
      offsetPool_ == nullptr) {
    VRM_ERROR_AT(DebugLevel(), "ToF offset frame %u refused: out of range\n", frameId);
    return 1;
  }
  vrm::CScopedLock lock(*sequenceLock_);
  sCIspTofFrameSeqHeader* record = TakeOffsetFrame();
  if (record == nullptr) {
    VRM_ERROR_AT(DebugLevel(), "No free offset frames for sequence\n");
    return 1;
  }
  auto* offset = reinterpret_cast<sCIspTofFrameSeqOffsetFrame*>(record);
  offset->flags = flags;
  record->frameId = frameId;
  record->params = *params;
  offset->shift = *shift;
  std::memcpy(offset->bytePair, bytePair, sizeof offset->bytePair);
  offset->global = *global;
  BuildOffsetHardware(offset);
  TofFrameSeqInsertSorted(&newFrames_, record);
  return 0;
}

void CTofSequencer::TofFrameSeqInsertSorted(sCIspTofFrameSeqHeader** list,
                                            sCIspTofFrameSeqHeader* record) {
  sCIspTofFrameSeqHeader* before = nullptr;
  sCIspTofFrameSeqHeader* at = *list;
  while (at != nullptr && at->frameId < record->frameId) {
    before = at;
    at = at->next;
  }
  sCIspTofFrameSeqHeader** link = before != nullptr ? &before->next : list;
  if (at != nullptr && at->frameId == record->frameId) {
    // The same id again: the new record takes the old one's place.
    record->next = at->next;
    *link = record;
    FreeRecord(at);
    return;
  }
  record->next = at;
  *link = record;
}

sCIspTofFrameSeqHeader* CTofSequencer::TofFrameSeqExtractSequence(
    sCIspTofFrameSeqHeader** list, const sCIspTofFrameSequence* range) {
  sCIspTofFrameSeqHeader* before = nullptr;
  sCIspTofFrameSeqHeader* first = *list;
  while (first != nullptr && first->frameId < range->first) {
    before = first;
    first = first->next;
  }
  if (first == nullptr || first->frameId != range->first) {
    VRM_ERROR_AT(DebugLevel(), "Sequence error for [%u,%u]\n", unsigned{range->first},
                 unsigned{range->last});
    return nullptr;
  }
  sCIspTofFrameSeqHeader* end = first;
  while (end->next != nullptr && end->next->frameId == end->frameId + 1 &&
         end->next->frameId <= range->last) {
    end = end->next;
  }
  if (end->frameId != range->last) {
    VRM_ERROR_AT(DebugLevel(), "Sequence error for [%u,%u]\n", unsigned{range->first},
                 unsigned{range->last});
    return nullptr;
  }
  (before != nullptr ? before->next : *list) = end->next;
  end->next = nullptr;
  return first;
}

int CTofSequencer::TofFrameSeqCreateSequence(const sCIspTofFrameSequences* sequences) {
  if (sequences == nullptr || sequences->count > kTofSequences || framePool_ == nullptr) {
    VRM_ERROR_AT(DebugLevel(), "ToF sequence table refused\n");
    return 1;
  }
  for (uint32_t i = 0; i < sequences->count; ++i) {
    if (sequences->sequences[i].first > sequences->sequences[i].last) {
      VRM_ERROR_AT(DebugLevel(), "Sequence error for [%u,%u]\n",
                   unsigned{sequences->sequences[i].first}, unsigned{sequences->sequences[i].last});
      return 1;
    }
  }
  if (SequenceDeferred()) {
    SequenceDefer(sequences);
    return 0;
  }
  return TofFrameSeqConfigureSequence(sequences);
}

bool CTofSequencer::SequenceDeferred() const {
  // A stream that runs no sequence has no cycle to finish: its sequence is loaded at once.
  return sequencerActive && links.sensor != nullptr && links.sensor->TofPoweredGet() != 0 &&
         links.sensor->IsStreamingGet();
}

void CTofSequencer::SequenceDefer(const sCIspTofFrameSequences* sequences) {
  // Started by the frame-done step at the end of the running cycle.
  pendingSequences_ = *sequences;
  pendingCompliance_ = kComplianceOff;
  configureNewSequenceState = 1;
}

uint8_t CTofSequencer::DefaultTbc(uint32_t rate) const {
  return rate == 0 || rate == 1024 || rate == 8192 || rate == kRate120 ? 4 : 1;
}

int CTofSequencer::TofFrameSeqConfigureSequence(const sCIspTofFrameSequences* sequences) {
  if (SequencesCheck(sequences, true) != 0) {
    return 1;
  }
  return SequencesBuild(sequences);
}

int CTofSequencer::SequencesCheck(const sCIspTofFrameSequences* sequences, bool framesPresent) {
  const sCIspTofFrameSequence* table = sequences->sequences;
  const uint32_t count = std::min<uint32_t>(sequences->count, kTofSequences);
  vrm::CLogger::Print("TofFrameSeqCreateSequence N=%d TBC=%d 0=%d,%d,%d 1=%d,%d,%d\n",
                      int{sequences->count}, int{sequences->tbc}, int{table[0].first},
                      int{table[0].last}, int{table[0].repeat}, int{table[1].first},
                      int{table[1].last}, int{table[1].repeat});
  for (uint32_t i = 0; i < count; ++i) {
    const sCIspTofFrameSequence& a = table[i];
    if (framesPresent && a.first <= a.last) {
      const sCIspTofFrameSeqHeader* at = newFrames_;
      for (uint32_t id = a.first; id <= a.last; ++id) {
        while (at != nullptr && at->frameId < id) {
          at = at->next;
        }
        if (at == nullptr || at->frameId != id) {
          VRM_ERROR_AT(DebugLevel(), "Sequences cannot be satisfied as frame %u is missing\n", id);
          return 1;
        }
      }
    }
    for (uint32_t j = i + 1; j < count; ++j) {
      const sCIspTofFrameSequence& b = table[j];
      if (a.first <= b.last && b.first <= a.last) {
        VRM_ERROR_AT(DebugLevel(), "Sequences overlap [%u,%u], [%u,%u]\n", unsigned{a.first},
                     unsigned{a.last}, unsigned{b.first}, unsigned{b.last});
        return 1;
      }
    }
  }
  return 0;
}

int CTofSequencer::SequencesBuild(const sCIspTofFrameSequences* sequences) {
  const sCIspTofFrameSequence* table = sequences->sequences;
  const uint32_t count = std::min<uint32_t>(sequences->count, kTofSequences);
  TofFrameSeqReset();
  if (startingCompliance_ != kComplianceOff) {
    compliance_.mode = startingCompliance_;
  }
  vrm::CScopedLock lock(*sequenceLock_);
  for (uint32_t i = 0; i < count; ++i) {
    sCIspTofFrameSeqHeader* head = TofFrameSeqExtractSequence(&newFrames_, &table[i]);
    if (head == nullptr) {
      VRM_ERROR_AT(DebugLevel(), "TofFrameSeqExtractSequence failed for sequence: %u\n", i);
      return 1;
    }
    sequences_[i] = {table[i], head};
    sequenceCount_ = i + 1;
    if (i == 0 && preloadMask_ == 0) {
      for (sCIspTofFrameSeqHeader* r = head; r != nullptr; r = r->next) {
        if (r->kind == sCIspTofFrameSeqHeader::kFrame && bankFrames_[r->params.bank] == nullptr) {
          bankFrames_[r->params.bank] = r;
        }
      }
    }
  }
  sequenceCount_ = count;
  if (count > 0) {
    previous_ = current_ = sequences_[0].head;
    bankFrames_[current_->params.bank] = current_;
    position_ = repeat_ = previousPosition_ = previousRepeat_ = 0;
    current_ = const_cast<sCIspTofFrameSeqHeader*>(Advance(current_, &position_, &repeat_));
  }
  hostTbc_ = sequences->tbc;
  // A cycle of no frames would count down from 255.
  tbcNumber_ = useSequenceTbc_ ? std::max<uint8_t>(hostTbc_, 1) : DefaultTbc(tofFrameRate);
  tbcCountdown_ = static_cast<uint8_t>(tbcNumber_ - 1);
  sequencerActive = count > 0;
  for (uint32_t bank = 0; bank < kTofBanks; ++bank) {
    if ((preloadMask_ >> bank & 1) != 0) {
      baseline_[bank] = preload_[bank].config;
      baselineTp_[bank] = preload_[bank].periodSeconds;
      baselineTe_[bank] = preload_[bank].exposureSeconds;
    }
  }
  for (uint32_t bank = 0; bank < kTofBanks; ++bank) {
    const sCIspTofFrameSeqHeader* r = bankFrames_[bank];
    if (r != nullptr && r->kind == sCIspTofFrameSeqHeader::kFrame) {
      const auto* frame = reinterpret_cast<const sCIspTofFrameSeqFrame*>(r);
      baseline_[bank] = frame->config;
      baselineTp_[bank] = frame->periodSeconds;
      baselineTe_[bank] = frame->exposureSeconds;
    }
  }
  if (links.sensor != nullptr && links.sensor->IsStreamingGet()) {
    if (const int result = TofFrameSeqConfigureHW(); result != 0) {
      sequencerActive = false;
      return result;
    }
  }
  biasDebugWord = 0;
  return 0;
}

void CTofSequencer::TofFrameSeqReset() {
  if (sequenceLock_ == nullptr) {
    return;
  }
  vrm::CScopedLock lock(*sequenceLock_);
  {
    vrm::CScopedLock update(*updateLock_);
    while (sCIspTofFrameSeqHeader* r = updates_) {
      updates_ = r->next;
      vrm::CLogger::Print("TofFrameSeqReset free runtime update frame id=%d\n",
                          static_cast<int>(r->frameId));
      FreeRecord(r);
    }
  }
  for (uint32_t i = 0; i < kTofSequences; ++i) {
    while (sCIspTofFrameSeqHeader* r = sequences_[i].head) {
      sequences_[i].head = r->next;
      FreeRecord(r);
    }
    sequences_[i] = {};
  }
  sequenceCount_ = 0;
  std::memcpy(current_images_, baseline_, sizeof(sCIspTofFrameConfig) * kTofBanks);
  std::memcpy(next_images_, baseline_, sizeof(sCIspTofFrameConfig) * kTofBanks);
  std::fill(std::begin(bankFrames_), std::end(bankFrames_), nullptr);
  std::fill(std::begin(writeCounts_), std::end(writeCounts_), 0);
  tbcNumber_ = tbcCountdown_ = hostTbc_ = 0;
  position_ = repeat_ = previousPosition_ = previousRepeat_ = 0;
  sequencerActive = false;
  current_ = previous_ = nullptr;
  pendingIntensity_ = kNoIntensity;
  compliance_.mode = kComplianceOff;
  matched_ = true;
}

void CTofSequencer::TofFrameSeqCleanup() {
  if (sequenceLock_ == nullptr) {
    return;
  }
  vrm::CScopedLock lock(*sequenceLock_);
  while (sCIspTofFrameSeqHeader* r = newFrames_) {
    newFrames_ = r->next;
    vrm::CLogger::Print("TofFrameSeqReset free new frame id=%d\n", static_cast<int>(r->frameId));
    FreeRecord(r);
  }
}

void CTofSequencer::ValidateFrameConfig(sCIspTofFrameSeqFrame* frame, bool scaleCounts) {
  sCIspTofFrameConfig& config = frame->config;
  const sCIspTofPriModulation& modulation = config.global.modulation;
  const uint8_t rep = config.global.subFrames;
  const bool scaled = scaleCounts && countScale_ != 1.0f;
  if (scaleCounts) {
    config.bank.periodCount =
        base::SaturatingCast<uint32_t>(static_cast<double>(config.bank.periodCount) * countScale_);
    config.bank.exposureCount = base::SaturatingCast<uint32_t>(
        static_cast<double>(config.bank.exposureCount) * countScale_);
  }
  const uint32_t p = config.bank.periodCount;
  const uint32_t e = config.bank.exposureCount;
  frame->periodSeconds = TofGetFrameDuration(p, &modulation, rep, 255, true);
  frame->exposureSeconds = TofGetFrameDuration(e, &modulation, rep, 255, true);
  const double tp = frame->periodSeconds;
  const double te = frame->exposureSeconds;
  const unsigned bank = frame->header.params.bank;
  const unsigned intensity = config.global.intensity;
  if (rep == 0) {
    if (scaled) {
      vrm::CLogger::Print("ValidateFrameConfig ORIG TE=%f ORIG TP=%f\n", te * 1000 / countScale_,
                          tp * 1000 / countScale_);
    }
    vrm::CLogger::Print(
        "ValidateFrameConfig V=%d OM=%d BNK=0x%x TE=%f TP=%f P=%f INT=0x%x FNUM=%u\n",
        int{config.v}, int{config.om}, bank, te * 1000, tp * 1000, p != 0 ? tp / p * 1e9 : 0.0,
        intensity, unsigned{frame->header.frameId});
    const double blanking = (tp - te) * 1000;
    if (blanking < kBlankingMs) {
      vrm::CLogger::Print("Blanking time too short: %f < %f", blanking, kBlankingMs);
      const uint32_t used = uint32_t{modulation.entriesMinusOne} + 1;
      double multipliers = 0;
      for (uint32_t i = 0; i < used; ++i) {
        multipliers += modulation.entries[i].multiplier;
      }
      const double unitMs = multipliers / used * 1000 / kClockHz;
      config.bank.exposureCount =
          base::SaturatingCast<uint32_t>((unitMs * p - kBlankingMs) / unitMs);
    }
    return;
  }
  vrm::CLogger::Print("ValidateFrameConfig V=%d OM=%d BNK=0x%x INT=0x%x FNUM=%u\n", int{config.v},
                      int{config.om}, bank, intensity, unsigned{frame->header.frameId});
  for (uint8_t k = 0; k < rep; ++k) {
    const double tpk = TofGetFrameDuration(p, &modulation, rep, k, true);
    const double tek = TofGetFrameDuration(e, &modulation, rep, k, true);
    if (scaled) {
      vrm::CLogger::Print("ValidateFrameConfig REP=%d ORIG TE=%f ORIG TP=%f\n", int{k},
                          tek * 1000 / countScale_, tpk * 1000 / countScale_);
    }
    vrm::CLogger::Print("ValidateFrameConfig REP=%d TE=%f TP=%f P=%f\n", int{k}, tek * 1000,
                        tpk * 1000, p != 0 ? tpk / p * 1e9 : 0.0);
    const double blanking = (tpk - tek) * 1000;
    if (blanking < kBlankingMsSub[k]) {
      vrm::CLogger::Print("Blanking time too short: %f < %f", blanking, kBlankingMsSub[k]);
      const double unitMs = modulation.entries[k].multiplier * 1000 / kClockHz;
      config.bank.exposureCount =
          std::min(config.bank.exposureCount,
                   base::SaturatingCast<uint32_t>((unitMs * p - kBlankingMsSub[k]) / unitMs));
    }
  }
}

}  // namespace irisk
