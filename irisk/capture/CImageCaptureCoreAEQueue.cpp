// The exposure queue's two ends: the split of one exposure result into the frame sets of the
// frames on which each of its settings must be written, and the application of one frame set at
// a sync.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/capture/CImageCaptureCore.h"
#include "irisk/capture/projector_words.h"
#include "irisk/records/ae_metadata.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using projector::kBrightnessFull;
using projector::kModeFlood;
using projector::kModeForDriver;

constexpr uint16_t kUnity = 256;
constexpr uint16_t kFlagGainsAgain = 0x0080;
constexpr uint16_t kFlagFrameTag = 0x0100;
constexpr int32_t kSequenceNoExposure = 3;
constexpr int kScratchSets = 5;
// The bits that say what a result changes.
constexpr uint16_t kChangeBits = kAEFlagExposure | kAEFlagAnalogGain | kAEFlagIspGain |
                                 kAEFlagFrameLength | kAEFlagDigitalGain | kAEFlagBinning |
                                 kAEFlagProjector | kAEFlagStrobe;

/// A gain for the four colour channels alike.
uBTColorEntry16 EqualGains(uint16_t gain) {
  uBTColorEntry16 entry{};
  entry.channel = {gain, gain, gain, gain};
  return entry;
}

}  // namespace

void CImageCaptureCore::FrameRecordFill(sUpdateFrameRecord* record, const sAEMetaData& result) {
  std::memset(record, 0, sizeof *record);
  record->analogGain = result.analogGain;
  record->digitalGain = result.sensorDigitalGain;
  record->ispGain = result.ispGain;
  record->secondAnalogGain = result.sifrAnalogGain;
  record->secondDigitalGain = result.sifrDigitalGain;
  record->secondIspGain = result.sifrIspGain;
  record->inverseBinningGain = result.ratioB;
  record->hdrRatio = result.hdrRatio;
  record->frameLength = result.frameLengthLines;
  record->secondFrameLength = result.sifrFrameBudget;
  record->integration = result.exposureClocks;
  record->secondIntegration = result.sifrExposureClocks;
  record->hdrGain = std::max<uint16_t>(result.ratioA, kUnity);
  record->passThrough[0] = result.aeValueA;
  record->passThrough[1] = result.aeValueB;
  record->aeFlags = result.flags;
  record->frameNumber = result.frameNumber;
  // Where the frame stands in a bracket: a frame queued outside it (cancelled) is in none.
  record->bracketOn = result.bracketing != 0 && result.bracketCancel == 0 ? 1 : 0;
  record->bracketFlagA = result.bracketFirst;
  record->bracketFlagB = result.bracketLast;
  record->strobeOn = result.strobeOn;
  record->bracketSifrMode = result.bracketSifrMode;
  record->sifSkipRatio = result.sifrActive;
  record->projector = result.projector;
  record->projectorExposureRef = result.projectorExposureReference;
  record->splitPdEnable = result.splitPdOn;
  record->gainResidualNumerator = std::max<uint32_t>(result.gainResidualNumerator, kUnity);
  record->gainResidual = result.gainResidual;
  record->gainLimits[0] = result.gainLimitA;
  record->gainLimits[1] = result.gainLimitB;
}

/// One exposure result on its way into the queue: what it changes, where each unit's set lies
/// counted from the first new set (a negative place is a set already queued), and the new sets.
struct CImageCaptureCore::sAESplit {
  CImageCaptureAEMultiQ* queue;
  int queued;  // sets in the queue before this result's
  bool hdr;    // the configuration is an HDR one
  uint16_t flags;
  bool exposure;  // the exposure is written
  bool rSync;     // the new sets are applied at the R-sync
  int projectorLead;
  int hdrLead;
  int lead;  // the place of the set that carries the frame record
  int exposurePlace;
  int gainPlace;
  int newSets;
  // The sets that carry a sensor write or a strobe are applied at the R-sync.
  uint8_t sync = 1;
  sUpdateUnit* sets[kScratchSets][kUpdateUnitKinds] = {};

  /// A unit at `place`: written into the new set, or inserted into the queued one.
  sUpdateUnit* Put(int place, eUpdateUnitID id, const void* a, const void* b) {
    if (place >= 0) {
      sUpdateUnit* unit = sets[place][id];
      unit->id = id;
      return unit;
    }
    queue->UpdateUnitInsert(const_cast<void*>(a), const_cast<void*>(b), &sync, place + queued, id);
    return nullptr;
  }
  void MarkSync(int place) {
    if (place >= 0) {
      sets[place][UPDATE_UNIT_SYNC]->id = UPDATE_UNIT_SYNC;
      sets[place][UPDATE_UNIT_SYNC]->sync.applyOnRSync = sync;
    }
  }
};

int CImageCaptureCore::AEUpdateSplitAndEnque(sAEMetaData* result, bool) {
  CImageSensor* sensor = Sensor();
  if (sensor == nullptr) {
    return -1;
  }
  if ((result->flags & kAEFlagDropBracket) != 0) {
    return AEUpdateSplitAndEnqueDropBKT(result);
  }
  if (result->flags <= 1 && result->bracketing == 0) {
    return 0;
  }
  sAESplit split{};
  split.queue = updates_;
  split.flags = result->flags;
  if (result->sequenceType == kSequenceNoExposure) {
    split.flags &= static_cast<uint16_t>(~kAEFlagExposure);
  }
  split.queued = split.queue->UpdateQueueSize();
  split.hdr = sensor->IsHDRConfiguration(configuration_) != 0;
  AESplitUnchangedDrop(&split, *result);
  AESplitPlace(&split, *result, *sensor);
  if (!split.queue->HasRoom(split.newSets)) {
    VRM_WARNING("%s: exposure queue full, update of frame %u refused\n", Name(),
                static_cast<unsigned>(result->frameNumber));
    return -1;
  }
  for (int set = 0; set < split.newSets; ++set) {
    split.queue->UpdateFetchFromPool(split.sets[set], split.rSync);
  }
  AESplitExposure(&split, *result);
  AESplitGains(&split, *result);
  AESplitLengthAndTag(&split, *result);
  AESplitProjector(&split, *result);
  if (split.flags != 0 || result->bracketing != 0) {
    sUpdateUnit* record = split.sets[split.lead][UPDATE_UNIT_FRAME_RECORD];
    record->id = UPDATE_UNIT_FRAME_RECORD;
    sAEMetaData values = *result;
    values.flags = split.flags;
    FrameRecordFill(&record->frameRecord, values);
  }
  if (result->bracketing != 0) {
    AESplitBracket(&split, *result);
  }
  for (int set = 0; set < split.newSets; ++set) {
    split.queue->UpdatePut(split.sets[set]);
  }
  return 0;
}

/// With nothing queued, an exposure or a strobe that the frame already has is not written again.
void CImageCaptureCore::AESplitUnchangedDrop(sAESplit* split, const sAEMetaData& result) const {
  if (split->queued != 0 || meta_ == nullptr) {
    return;
  }
  uint16_t& flags = split->flags;
  if (result.bracketing == 0) {
    const bool sameSecond =
        result.splitPdOn == 0 || result.sifrExposureClocks == meta_->ae.sifrExposureClocks;
    // A new HDR ratio is written with the exposure, which then stays even when unchanged.
    const bool newRatio = split->hdr && result.hdrRatio != lastHdrRatio_;
    if (result.exposureClocks == meta_->ae.exposureClocks && sameSecond && !newRatio) {
      flags &= static_cast<uint16_t>(~kAEFlagExposure);
    }
    // A strobe that gives the projector the mode it already has changes nothing.
    if ((flags & kChangeBits) == kAEFlagStrobe &&
        ProjectorModeConvert(result.strobe.strobeType) == meta_->ae.strobe.projectorMode) {
      flags &= static_cast<uint16_t>(~kAEFlagStrobe);
    }
    return;
  }
  // A bracket of the strobe alone keeps the exposure it has.
  constexpr uint8_t kBracketStrobeOnly = 12;
  if (result.bracketMode == kBracketStrobeOnly && (flags & kAEFlagStrobe) != 0 &&
      result.exposureClocks == meta_->ae.exposureClocks) {
    flags &= static_cast<uint16_t>(~kAEFlagExposure);
  }
}

/// The places of the units: the sensor's latencies of the exposure, the gain and the HDR ratio
/// give each its lead over the frame record, less the sets already queued.
void CImageCaptureCore::AESplitPlace(sAESplit* split, const sAEMetaData& result,
                                     CImageSensor& sensor) {
  const uint16_t flags = split->flags;
  const int q = split->queued;
  // A projector fires in the frame after the one whose readout applies its setting, so its sets
  // are applied at the F-sync, two frames later for the exposure and one for the gain, and the
  // setting leads the frame record by a set. Without one every set is applied at the R-sync and
  // nothing needs a lead of its own.
  auto e = static_cast<int>(sensor.ExposureUpdateDelayGet());
  auto g = static_cast<int>(sensor.GainUpdateDelayGet());
  const bool projectorTimed =
      (flags & (kAEFlagProjector | kAEFlagStrobe)) != 0 && Projector() != nullptr;
  if (projectorTimed) {
    e += 2;
    g += 1;
  }
  split->rSync = !projectorTimed;
  split->projectorLead = projectorTimed ? 1 : 0;
  const int h =
      split->hdr ? static_cast<int>(sensor.HDRUpdateDelayGet(result.hdrRatio, lastHdrRatio_)) : 0;
  split->exposure = (flags & kAEFlagExposure) != 0;
  const int exposureLead = split->exposure ? e : 0;
  const int gainLead = (flags & kAEFlagAnalogGain) != 0 ? g : 0;
  split->hdrLead = split->exposure ? e + h : 0;
  int lead = std::max({exposureLead, gainLead, split->hdrLead, split->projectorLead});
  if (q > 0) {
    // F-sync sets come two to a frame with their R-sync partners, so queued ones count in pairs.
    lead = split->rSync ? (q > lead ? 0 : lead - q) : lead - 2 * std::min(lead / 2, q / 2);
  }
  if (lead >= kScratchSets) {
    VRM_LOG_ERROR("%s: an exposure lead of %d sets, beyond %d; the settings land late\n", Name(),
                  lead, kScratchSets - 1);
    lead = kScratchSets - 1;
  }
  split->lead = lead;
  split->exposurePlace = lead - exposureLead;
  split->gainPlace = lead - gainLead;
  split->newSets = lead + 1;
}

/// The HDR ratio and the integrations.
void CImageCaptureCore::AESplitExposure(sAESplit* split, const sAEMetaData& result) {
  const uint16_t flags = split->flags;
  if ((flags & kAEFlagRecordOnly) == 0 && split->hdr && split->exposure) {
    const uint16_t ratio = result.hdrRatio;
    if (sUpdateUnit* unit =
            split->Put(split->lead - split->hdrLead, UPDATE_UNIT_HDR_RATIO, &ratio, nullptr)) {
      unit->hdrRatio.ratio = ratio;
    }
    lastHdrRatio_ = ratio;
  }
  if ((flags & (kAEFlagRecordOnly | kAEFlagExposure)) == kAEFlagExposure) {
    const int x = split->exposurePlace;
    const uint32_t integrations[2] = {result.exposureClocks, result.sifrExposureClocks};
    if (sUpdateUnit* unit = split->Put(x, UPDATE_UNIT_EXPOSURE, integrations, &result.splitPdOn)) {
      unit->exposure.integration = integrations[0];
      unit->exposure.secondIntegration = integrations[1];
      unit->exposure.splitPdEnable = result.splitPdOn;
    }
    split->MarkSync(x);
  }
}

/// A split gain spread over the sensor's and the ISP's gains in the exposure's set, then the
/// analog gains.
void CImageCaptureCore::AESplitGains(sAESplit* split, const sAEMetaData& result) {
  const uint16_t flags = split->flags;
  const int x = split->exposurePlace;
  if ((flags & (kAEFlagSplitGain | kAEFlagExposure)) == (kAEFlagSplitGain | kAEFlagExposure) &&
      result.gainAux >= kUnity && x >= 0) {
    // The total gain goes to the sensor's analog gain first, then to the ISP, then to the
    // sensor's digital gain.
    uint16_t analog = result.analogGain;
    const uint32_t total = static_cast<uint32_t>(result.gainAux);
    const uint32_t top = maxAnalogGain_;
    const uint32_t ispTop = ispGainLimit_ - 1;
    uint32_t isp = kUnity;
    uint32_t digital = kUnity;
    if (total <= top) {
      analog = static_cast<uint16_t>(total);
    } else {
      analog = static_cast<uint16_t>(top);
      const uint32_t r =
          static_cast<uint32_t>(base::DivideOrZero(uint64_t{total} * 256, uint64_t{top}));
      if (r <= ispTop) {
        isp = r;
      } else {
        isp = ispTop;
        digital = static_cast<uint32_t>(
            std::min<uint64_t>(base::DivideOrZero(uint64_t{r} * 256, uint64_t{ispTop}), 0xFFFF));
      }
    }
    sUpdateUnit** set = split->sets[x];
    set[UPDATE_UNIT_ANALOG_GAIN]->id = UPDATE_UNIT_ANALOG_GAIN;
    set[UPDATE_UNIT_ANALOG_GAIN]->analogGain = {analog, analog, 0};
    sUpdateUnit* record = set[UPDATE_UNIT_FRAME_RECORD];
    record->id = UPDATE_UNIT_FRAME_RECORD;
    FrameRecordFill(&record->frameRecord, meta_ != nullptr ? meta_->ae : result);
    record->frameRecord.analogGain = analog;
    record->frameRecord.ispGain = static_cast<uint16_t>(isp);
    record->frameRecord.digitalGain = static_cast<uint16_t>(digital);
  }
  if ((flags & (kAEFlagRecordOnly | kFlagGainsAgain | kAEFlagAnalogGain)) != 0 &&
      (flags & kAEFlagRecordOnly) == 0) {
    const int y = split->gainPlace;
    uint32_t skip = result.sifrActive;
    if (sifrMode_ == 0 && sifrControl_ == 1 && result.bracketing == 0) {
      skip = 0;
    }
    uint8_t packed[8] = {};
    std::memcpy(packed, &result.analogGain, 2);
    std::memcpy(packed + 2, &result.sifrAnalogGain, 2);
    std::memcpy(packed + 4, &skip, 4);
    if (sUpdateUnit* unit = split->Put(y, UPDATE_UNIT_ANALOG_GAIN, packed, nullptr)) {
      unit->analogGain = {result.analogGain, result.sifrAnalogGain, skip};
    }
    split->MarkSync(y);
  }
}

/// The frame length, in the exposure's set when the exposure is written and else in the gain's,
/// and the frame tag with the frame record.
void CImageCaptureCore::AESplitLengthAndTag(sAESplit* split, const sAEMetaData& result) {
  const uint16_t flags = split->flags;
  if ((flags & (kAEFlagRecordOnly | kAEFlagFrameLength)) == kAEFlagFrameLength) {
    const int f = split->exposure ? split->exposurePlace : split->gainPlace;
    const uint32_t length = result.frameLengthLines;
    const uint32_t second = result.sifrFrameBudget;
    if (sUpdateUnit* unit = split->Put(f, UPDATE_UNIT_FRAME_LENGTH, &length, &second)) {
      unit->frameLength = {length, second};
    }
  }
  if ((flags & kFlagFrameTag) != 0) {
    sUpdateUnit** set = split->sets[split->lead];
    set[UPDATE_UNIT_FRAME_TAG]->id = UPDATE_UNIT_FRAME_TAG;
    set[UPDATE_UNIT_FRAME_TAG]->frameTag.frameTag = result.frameTag;
  }
}

/// The strobe's parameters, or else the projector's whole mode, a set ahead of the frame record
/// when the projector times them.
void CImageCaptureCore::AESplitProjector(sAESplit* split, const sAEMetaData& result) {
  const uint16_t flags = split->flags;
  const int p = split->lead - split->projectorLead;
  if ((flags & (kAEFlagRecordOnly | kAEFlagStrobe)) == kAEFlagStrobe) {
    const uint32_t kind = sUpdateProjector::kStrobeParameters;
    const uint32_t strobe[3] = {result.exposureClocks, result.strobe.strobeType,
                                result.strobe.strobeParameter};
    if (sUpdateUnit* unit = split->Put(p, UPDATE_UNIT_PROJECTOR, strobe, &kind)) {
      unit->projector.kind = kind;
      unit->projector.strobe = {strobe[0], strobe[1], strobe[2]};
    }
    split->MarkSync(p);
  } else if ((flags & (kAEFlagRecordOnly | kAEFlagProjector)) == kAEFlagProjector) {
    const uint32_t kind = sUpdateProjector::kWholeMode;
    if (sUpdateUnit* unit = split->Put(p, UPDATE_UNIT_PROJECTOR, &result.projector, &kind)) {
      unit->projector.kind = kind;
      unit->projector.mode = result.projector;
    }
  }
}

/// The frame's place in its bracket goes with its record; the bracket's first frame also marks
/// the frame before it, where the bracket begins.
void CImageCaptureCore::AESplitBracket(sAESplit* split, const sAEMetaData& result) {
  constexpr uint16_t kFlagBracketMode = 0x1000;
  const uint16_t flags = split->flags;
  const int lead = split->lead;
  sUpdateBracket& bracket = split->sets[lead][UPDATE_UNIT_BRACKET]->bracket;
  split->sets[lead][UPDATE_UNIT_BRACKET]->id = UPDATE_UNIT_BRACKET;
  bracket = {};
  bracket.mode = result.bracketMode;
  bracket.oisType = result.oisType;
  bracket.bracketOn = 1;
  bracket.bracketFlagA = (flags & kFlagBracketMode) != 0 ? 0 : result.bracketFirst;
  bracket.parameter1 = result.bracketParameter1;
  bracket.parameter2 = result.bracketParameter2;
  bracket.captureEv = result.captureEv;
  bracket.strobeOn = result.strobeOn;
  bracket.lensNotify = result.lensNotify;
  if (result.bracketFirst == 0 || !split->exposure) {
    return;
  }
  constexpr uint8_t kBracketCancel = 101;
  constexpr uint8_t kBracketStop = 13;
  const bool carried = (flags & kFlagBracketMode) != 0;
  const uint8_t mode = carried ? result.bracketMode : 255;
  const bool ends = mode == kBracketCancel || mode == kBracketStop;
  const uint8_t marks[5] = {static_cast<uint8_t>(ends ? 0 : 1), mode,
                            static_cast<uint8_t>(carried ? 1 : 0),
                            static_cast<uint8_t>(carried ? 1 : 0),
                            static_cast<uint8_t>(!ends && (mode == 1 || mode == 6) ? 1 : 0)};
  const int b = lead - split->projectorLead - 1;
  const uint32_t parameter = result.bracketParameter1;
  const uint8_t strobeOn = result.strobeOn;
  if (b >= 0) {
    sUpdateBracket& before = split->sets[b][UPDATE_UNIT_BRACKET]->bracket;
    split->sets[b][UPDATE_UNIT_BRACKET]->id = UPDATE_UNIT_BRACKET;
    before = {};
    before.bracketFlagC = marks[0];
    before.mode = marks[1];
    before.bracketOn = marks[2];
    before.bracketFlagA = marks[3];
    before.bracketStrobe = marks[4];
    before.parameter1 = before.parameter2 = parameter;
    before.strobeOn = strobeOn;
  } else {
    split->queue->UpdateUnitInsert(const_cast<uint8_t*>(marks), const_cast<uint32_t*>(&parameter),
                                   const_cast<uint8_t*>(&strobeOn), b + split->queued,
                                   UPDATE_UNIT_BRACKET);
  }
  vrm::CLogger::Print("ch %zu:BKTMETA preIdx %d, (%u, %u, %u, X, X)\n",
                      static_cast<size_t>(channel_), b, unsigned{marks[0]}, unsigned{mode},
                      unsigned{marks[2]});
  vrm::CLogger::Print("ch %zu:BKTMETA metaIDX %d, mode %u, oisT %u, [X, %u, %u, %u, %u] capEV %u\n",
                      static_cast<size_t>(channel_), lead, unsigned{bracket.mode},
                      unsigned{bracket.oisType}, unsigned{bracket.bracketOn},
                      unsigned{bracket.bracketFlagA}, static_cast<unsigned>(bracket.parameter1),
                      static_cast<unsigned>(bracket.parameter2), unsigned{bracket.captureEv});
}

int CImageCaptureCore::AEUpdateSplitAndEnqueDropBKT(sAEMetaData* result) {
  CImageCaptureAEMultiQ* queue = updates_;
  if (!queue->HasRoom(1)) {
    VRM_WARNING("%s: exposure queue full, update of frame %u refused\n", Name(),
                static_cast<unsigned>(result->frameNumber));
    return -1;
  }
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  queue->UpdateFetchFromPool(set, false);
  sUpdateUnit* record = set[UPDATE_UNIT_FRAME_RECORD];
  record->id = UPDATE_UNIT_FRAME_RECORD;
  FrameRecordFill(&record->frameRecord, *result);
  // Nothing goes to the sensor: the record only reports the frame outside the bracket.
  sUpdateUnit* bracket = set[UPDATE_UNIT_BRACKET];
  bracket->id = UPDATE_UNIT_BRACKET;
  bracket->bracket = {};
  bracket->bracket.mode = 255;
  bracket->bracket.bracketOn = 1;
  bracket->bracket.bracketFlagC = 1;
  queue->UpdatePut(set);
  return 0;
}

uint32_t CImageCaptureCore::GetVBlankMargin(void* context, eDeviceI2CUpdateType type) {
  constexpr uint32_t kNoLimit = 0xFFFFFFFF;
  auto* core = static_cast<CImageCaptureCore*>(context);
  CImageSensor* sensor = core->Sensor();
  if (type < kI2CUpdateExposure || type > kI2CUpdateExposureAndFrameLength || sensor == nullptr) {
    return kNoLimit;
  }
  const auto kind = static_cast<eImageSensorUpdateType>(type);
  if (!sensor->UpdateTimedGet(kind) || core->roleBlock.clockMaster == 0 ||
      core->lastTriggerRSync_) {
    return kNoLimit;
  }
  // Read out and not armed again: the frame's lines are in, the next frame not yet started.
  const bool readOut = core->frameDoneTime_ > core->rvsyncTime_;
  if (sensor->IsUpdateAllowed(kind, readOut && !core->armed_) == 0) {
    return 0;
  }
  const uint32_t latch = sensor->LatchPointLineCountGet(kind);
  const float lineUs = sensor->LineTimeGet();
  const uint64_t nowUs = IspTimeCodeGet() / 6;
  const sCImageSensorConfig* mode = sensor->ConfigGet(core->configuration_);
  const uint32_t height = mode != nullptr ? mode->height : 0;
  const int64_t frameLines = sensor->TotalVSizeGet();
  int64_t lines = 0;
  int64_t elapsedUs = 0;
  constexpr auto kSyncMaster = static_cast<eImageSensorMultiSync>(1);
  if (sensor->SyncModeGet() == kSyncMaster) {
    lines = frameLines;
    elapsedUs = static_cast<int64_t>(nowUs - core->rvsyncTime_ / 6);
  } else {
    const bool skipping = core->meta_ != nullptr && core->meta_->ae.sifrActive > 0;
    const uint32_t picture = skipping ? height : height / 2;
    lines = frameLines - picture;
    const auto readoutUs = static_cast<int64_t>(lineUs * static_cast<float>(height));
    const auto sinceFSync = static_cast<int64_t>(nowUs - core->frameDoneTime_ / 6);
    if (readOut && sinceFSync <= readoutUs) {
      elapsedUs = sinceFSync;
    } else {
      elapsedUs = static_cast<int64_t>(nowUs - core->rvsyncTime_ / 6) - readoutUs;
    }
  }
  const auto margin =
      static_cast<int64_t>(lineUs * static_cast<float>(lines - latch - 2)) - elapsedUs;
  return margin > 0 ? static_cast<uint32_t>(std::min<int64_t>(margin, kNoLimit - 1)) : 0;
}

int CImageCaptureCore::AEUpdateTrigger(bool rSync) {
  CImageSensor* sensor = Sensor();
  // A repeating infrared sequence, while one is queued, runs in place of the exposure queue.
  CImageCaptureAEMultiQ* queue = repeatUpdates_->UpdateQueueSize() != 0 ? repeatUpdates_ : updates_;
  sUpdateUnit* set[kUpdateUnitKinds] = {};
  // A frame of a skip cycle takes no set: they stay queued for the frame that the cycle ends on.
  if (sensor == nullptr || meta_ == nullptr || holdFlag == kHoldSkip || !queue->UpdatePeek(set)) {
    return 0;
  }
  const sUpdateUnit* syncUnit = set[UPDATE_UNIT_SYNC];
  bool repeat = false;
  if (syncUnit->id == UPDATE_UNIT_SYNC) {
    if ((syncUnit->sync.applyOnRSync != 0) != rSync) {
      return 0;
    }
    repeat = syncUnit->sync.repeat != 0;
  } else if (rSync) {
    return 0;
  }
  lastTriggerRSync_ = rSync;
  int result = 0;
  auto check = [&](int status, int step) {
    if (status != 0) {
      vrm::CLogger::Print("AEUpdateTrigger fail on %u (err %d)!\n", step, status);
      result = status;
    }
  };
  if (set[UPDATE_UNIT_HDR_RATIO]->id == UPDATE_UNIT_HDR_RATIO) {
    sensor->UpdateHdrRatio(set[UPDATE_UNIT_HDR_RATIO]->hdrRatio.ratio);
  }
  const sUpdateUnit* exposure = set[UPDATE_UNIT_EXPOSURE];
  const sUpdateUnit* length = set[UPDATE_UNIT_FRAME_LENGTH];
  const bool hasExposure = exposure->id == UPDATE_UNIT_EXPOSURE;
  const bool hasLength = length->id == UPDATE_UNIT_FRAME_LENGTH;
  int lengthWritten = -1;
  if (hasExposure && hasLength) {
    if (!IsReplaying() &&
        static_cast<uint8_t>(sensor->SplitPDOnGet()) != exposure->exposure.splitPdEnable) {
      const bool enable = exposure->exposure.splitPdEnable != 0;
      sensor->SplitPDLineTimeUpdate(enable);
      if (enable) {
        sidebandFlags_ |= kSidebandSplitPdEnabled;
        vrm::CLogger::Print("Enable SplitPD AE: @%llu (%llu, %llu)\n",
                            static_cast<unsigned long long>(IspTimeCodeGet() / 6),
                            static_cast<unsigned long long>(rvsyncTime_ / 6),
                            static_cast<unsigned long long>(frameDoneTime_ / 6));
      }
    }
    lengthWritten = sensor->ExposureWithTotalVUpdate(
        length->frameLength.totalVSize, length->frameLength.secondTotalVSize,
        exposure->exposure.integration, exposure->exposure.secondIntegration);
    check(lengthWritten, 1);
  } else if (hasExposure) {
    check(sensor->ExposureUpdate(exposure->exposure.integration,
                                 exposure->exposure.secondIntegration),
          2);
  } else if (hasLength) {
    lengthWritten =
        sensor->TotalVSizeSet(length->frameLength.totalVSize, length->frameLength.secondTotalVSize);
    check(lengthWritten, 3);
  }
  if (hasLength) {
    const sCImageSensorConfig* mode = sensor->ConfigGet(configuration_);
    const uint32_t lineClocks = sensor->SplitPDOnGet() != 0 && sensor->TotalHSizeSPDGet() != 0
                                    ? sensor->TotalHSizeSPDGet()
                                    : (mode != nullptr ? mode->lineLength : 0);
    const uint64_t rate = base::DivideOrZero(uint64_t{mode != nullptr ? mode->pixelRate : 0} * 256,
                                             uint64_t{lineClocks} * sensor->TotalVSizeGet());
    const auto newRate = static_cast<uint16_t>(std::min<uint64_t>(rate, 0xFFFF));
    if (newRate != 0 && newRate < frameRate_ && !IsReplaying()) {
      frameRate_ = newRate;
      WatchdogStart(frameCountLimit_);
    } else if (newRate != 0) {
      frameRate_ = newRate;
    }
  }
  // The sensor takes a new frame length at its latch for the next frame, as it takes a gain, so a
  // length written with an exposure runs a frame before that exposure shows: it is the frame that
  // makes room for the integration. Its frames run it once the sets of the gain's latency are
  // applied, counted as the split counts them.
  const bool fSyncSet = syncUnit->id == UPDATE_UNIT_SYNC && syncUnit->sync.applyOnRSync == 0;
  const int lengthSets = static_cast<int>(sensor->GainUpdateDelayGet()) + (fSyncSet ? 1 : 0);
  if (set[UPDATE_UNIT_ANALOG_GAIN]->id == UPDATE_UNIT_ANALOG_GAIN) {
    const sUpdateAnalogGain& gain = set[UPDATE_UNIT_ANALOG_GAIN]->analogGain;
    if (!IsReplaying()) {
      if (gain.sifSkipRatio == 0 && lastSifSkipRatio_ != 0 && !(hasExposure && hasLength)) {
        VRM_LOG_WARNING("FDTO_WARN: ch %zu sifSkipRatio Update: %d -> %d but vfs & exp unchanged",
                        static_cast<size_t>(channel_), static_cast<int>(lastSifSkipRatio_), 0);
      }
      sensor->SifrSkipRatioSet(gain.sifSkipRatio);
      lastSifSkipRatio_ = gain.sifSkipRatio;
    }
    check(sensor->AnalogGainUpdate(EqualGains(gain.analogGain), EqualGains(gain.secondAnalogGain)),
          4);
  }
  if (set[UPDATE_UNIT_PROJECTOR]->id == UPDATE_UNIT_PROJECTOR) {
    ProjectorUnitApply(set[UPDATE_UNIT_PROJECTOR]->projector, hasExposure ? exposure : nullptr);
  }
  const bool recordApplied = set[UPDATE_UNIT_FRAME_RECORD]->id == UPDATE_UNIT_FRAME_RECORD;
  if (recordApplied) {
    FrameRecordApply(set[UPDATE_UNIT_FRAME_RECORD]->frameRecord);
  }
  if (set[UPDATE_UNIT_BRACKET]->id == UPDATE_UNIT_BRACKET) {
    const sUpdateBracket& bracket = set[UPDATE_UNIT_BRACKET]->bracket;
    meta_->ae.bracketMode = bracket.mode;
    meta_->ae.oisType = bracket.oisType;
    meta_->ae.bracketParameter1 = bracket.parameter1;
    meta_->ae.bracketParameter2 = bracket.parameter2;
    meta_->ae.captureEv = bracket.captureEv;
    constexpr uint8_t kBracketCancel = 101;
    constexpr uint8_t kBracketStop = 13;
    if (bracket.mode == kBracketCancel) {
      meta_->ae.bracketMode = 255;
    } else if (bracket.mode == kBracketStop) {
      meta_->ae.bracketing = 0;
    }
  }
  // The main flash waits for its exposure to be in effect: the set that carries the frame
  // record is the last of those its result was split into.
  if (recordApplied && flashSequence_) {
    FlashEvent(8);
  }
  queue->UpdateGet(set);
  if (repeat) {
    queue->UpdatePut(set);
  } else {
    queue->UpdateReturn(set);
  }
  FrameLengthsStep(lengthWritten == 0, lengthSets, queue->UpdateQueueSize() == 0);
  return result;
}

void CImageCaptureCore::FrameLengthsStep(bool sent, int sets, bool last) {
  CImageSensor* sensor = Sensor();
  const bool took = sent && sensor != nullptr;
  const CFrameLengthsInFlight::sLength taken = {took ? sensor->TotalVSizeGet() : 0, frameRate_};
  if (frameLengths_.Step(took ? &taken : nullptr, sets, last) && meta_ != nullptr) {
    const CFrameLengthsInFlight::sLength& length = frameLengths_.InEffect();
    meta_->ae.frameLengthLines = length.lines;
    meta_->sensorFrameLength = length.lines;
    meta_->frameRate = length.rate;
  }
}

void CImageCaptureCore::ProjectorUnitApply(sUpdateProjector& unit, const sUpdateUnit* exposure) {
  CStrobeDriver* projector = Projector();
  CImageSensor* sensor = Sensor();
  if (projector == nullptr) {
    return;
  }
  // A whole mode carries no exposure of its own: it takes the one this set writes, or else the
  // one the frames have.
  uint32_t integration = meta_->ae.exposureClocks;
  if (unit.kind != sUpdateProjector::kWholeMode) {
    integration = unit.strobe.integration;
  } else if (exposure != nullptr) {
    integration = exposure->exposure.integration;
  }
  const auto exposureUs = static_cast<uint32_t>(
      base::DivideOrZero(uint64_t{integration} * 1000000, uint64_t{sensor->MainClockGet()}));
  if (unit.kind != sUpdateProjector::kWholeMode) {
    const uint32_t type = unit.strobe.strobeType;
    const uint32_t limit = type == kModeFlood ? brightnessLimit_ : kBrightnessFull;
    projector->ProjectorModeControl(static_cast<eStrobeType>(type), unit.strobe.strobeParameter,
                                    limit, exposureUs, &meta_->ae.projector);
  } else {
    unit.mode.control = kModeForDriver;
    unit.mode.slot = exposureUs;
    projector->ProjectorModeControl(&unit.mode);
    meta_->ae.projector = unit.mode;
  }
  // The frames are lit as the record now in force says.
  meta_->strobeType = meta_->ae.strobe.strobeType;
  ProjectorDeviceControl(true, 1);
}

void CImageCaptureCore::FrameRecordApply(const sUpdateFrameRecord& record) {
  CImageSensor* sensor = Sensor();
  sAEMetaData& ae = meta_->ae;
  const uint16_t flags = record.aeFlags;
  if ((flags & kAEFlagBinning) != 0 && record.inverseBinningGain != ae.ratioB) {
    const int status = sensor->InverseBinningGainFactorSet(record.inverseBinningGain);
    if (status != 0) {
      vrm::CLogger::Print("AEUpdateTrigger fail on %u (err %d)!\n", 5, status);
    }
  }
  if ((flags & kFlagGainsAgain) != 0 ||
      ((flags & kAEFlagDigitalGain) != 0 && record.digitalGain != ae.sensorDigitalGain)) {
    const int status = sensor->DigitalGainUpdate(EqualGains(record.digitalGain),
                                                 EqualGains(record.secondDigitalGain));
    if (status != 0) {
      vrm::CLogger::Print("AEUpdateTrigger fail on %u (err %d)!\n", 6, status);
    }
  }
  if ((flags & kAEFlagFrameLength) != 0) {
    // Once the sensor was sent a length, the frames name the one they run, not the request.
    const bool known = frameLengths_.Known();
    ae.frameLengthLines = known ? frameLengths_.InEffect().lines : record.frameLength;
    ae.sifrFrameBudget = record.secondFrameLength;
    meta_->sensorFrameLength = ae.frameLengthLines;
    meta_->frameRate = known ? frameLengths_.InEffect().rate : frameRate_;
  }
  if ((flags & kAEFlagAnalogGain) != 0) {
    ae.analogGain = record.analogGain;
    ae.sifrAnalogGain = record.secondAnalogGain;
  }
  if ((flags & kAEFlagGains) != 0) {
    ae.sensorDigitalGain = record.digitalGain;
    ae.ispGain = record.ispGain;
    // The gain after the statistics, which the exposure engine weighs them with.
    meta_->ispGain = record.ispGain;
    ae.sifrDigitalGain = record.secondDigitalGain;
    ae.sifrIspGain = record.secondIspGain;
    ae.gainResidualNumerator = record.gainResidualNumerator;
    ae.gainResidual = record.gainResidual;
  }
  if ((flags & kAEFlagBinning) != 0) {
    ae.ratioB = record.inverseBinningGain;
  }
  if ((flags & kAEFlagExposure) != 0) {
    const uint32_t clock = sensor->MainClockGet();
    ae.exposureClocks = record.integration;
    ae.exposureTimeUs = static_cast<uint32_t>(
        base::DivideOrZero(uint64_t{record.integration} * 1000000, uint64_t{clock}));
    ae.sifrExposureClocks = record.secondIntegration;
    ae.sifrExposureTimeUs = static_cast<uint32_t>(
        base::DivideOrZero(uint64_t{record.secondIntegration} * 1000000, uint64_t{clock}));
    meta_->frameExposure = record.integration;
    ae.hdrRatio = sensor->HdrRatioGet();
    ae.splitPdOn = IsReplaying() ? 0 : record.splitPdEnable;
  }
  if ((flags & kAEFlagProjector) != 0) {
    ae.projector = record.projector;
  } else if ((flags & kAEFlagStrobe) != 0) {
    ae.strobe.strobeType = record.projector.control;
    ae.strobe.strobeParameter = record.projector.slot;
    ae.strobe.projectorMode = ProjectorModeConvert(record.projector.control);
  }
  if ((flags & (kAEFlagProjector | kAEFlagStrobe)) != 0) {
    meta_->strobeType = ae.strobe.strobeType;  // the frames are lit as the record says
  }
  ae.aeValueA = record.passThrough[0];
  ae.aeValueB = record.passThrough[1];
  ae.frameNumber = record.frameNumber;
  ae.bracketing = record.bracketOn;
  ae.bracketFirst = record.bracketFlagA;
  ae.bracketLast = record.bracketFlagB;
  ae.bracketMode = 255;
  if (!IsReplaying()) {
    ae.sifrActive = record.sifSkipRatio;
  }
}

}  // namespace irisk
