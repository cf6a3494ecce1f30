// Multi-pass and multi-step frames: each pass or step is one engine request and one trip through
// the channel's machine, with the entry held between them. A pass may wait for a result that an
// earlier pass of the same frame produced (white balance, local tone mapping, tone curve).
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_meta.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/whitebalance/CAWBOrvak.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace algo_meta;

namespace {

/// The pass whose frame the distortion correction runs on, by multi-pass mode.
constexpr uint32_t kGdcPass[kMultiPassModes] = {0, 1, 4, 1, 2};

uint32_t PassesOf(uint32_t mode) { return mode < kMultiPassModes ? kMultiPassCounts[mode] : 1; }
uint32_t StepsOf(uint32_t mode) { return mode < kMultiStepModes ? kMultiStepCounts[mode] : 1; }

}  // namespace

void CAlgoControl::MultiPassInfoInit(sAlgoControlChDescr& d, uint32_t mode, uint32_t frame,
                                     bool noStatsFirst, bool reflowSelector, uint32_t tag) {
  if (mode >= kMultiPassModes) {
    VRM_ERROR("ch=%zu multi-pass mode %u beyond the table\n", static_cast<size_t>(d.channel), mode);
    mode = kMultiPassNone;
  }
  d.mpMode = mode;
  d.dataAct = 0;
  d.mpFrame = frame;
  d.mpTag = tag;
  d.mpOnGoing = frame != UINT32_MAX ? 1 : 0;
  d.mpCounter = 0;
  d.awbPreset = 0;
  d.requestIdCopy = UINT32_MAX;
  HeldRelease(&d.heldLtmBuf);
  switch (mode) {
    case kMultiPassMode4:
      d.passId = noStatsFirst ? 0 : 1;
      if (!reflowSelector || d.reflowSwitch != 0) {
        d.mpDataDependency[4][1] = 0;
      } else {
        // The channel's table outlives the frame: a kept result that is not older than this frame
        // leaves nothing to wait for, whatever an earlier frame waited for.
        const bool older = d.awbFrame < frame || d.awbFrame == UINT32_MAX;
        d.mpDataDependency[4][1] = older ? mp_data::kAwb : 0;
        if (frame < d.awbFrame) {
          VRM_LOG_WARNING("Reflow: ch %zu is using awb from frame %u instead this frame %u awb\n",
                          static_cast<size_t>(d.channel), d.awbFrame, frame);
        }
      }
      break;
    case kMultiPassMode3:
      d.passId = noStatsFirst ? 0 : 1;
      break;
    case kMultiPassMode2:
      d.passId = noStatsFirst ? 0 : (d.stats0En != 0 || d.stats1En != 0 ? 1 : 2);
      if (frame == d.awbFrame || (tag != UINT32_MAX && d.awbTag == tag)) {
        if (d.passId == 2) {
          d.dataAct = mp_data::kAwb;
        } else if (d.passId == 1) {
          d.passId = 2;
          d.dataAct = mp_data::kAwb;
        }
        d.awbPreset = 1;
        // The frame waiting at the head of the still queue starts from the kept white balance.
        sMetaData* waiting = d.stillQ->Count() != 0 ? EntryMeta(d.stillQ->PeekByIndex(0)) : nullptr;
        if (waiting != nullptr && d.secondaryAwbSwitch != 0 && waiting->algo.statsMaster == 0) {
          CAWBOrvak::SetStatsSlaveCameraAWBSetting(waiting, &d.awbCopy);
        }
      }
      d.mpDataDependency[2][4] = d.bUseLtmRgbGTC != 0 ? mp_data::kLtm : mp_data::kToneCurve;
      break;
    default:
      d.passId = 0;
      break;
  }
  d.dataExp = DataExpected(
      d, d.mpDataDependency[d.mpMode][std::min<uint32_t>(d.passId, kMultiPassModes - 1)]);
}

void CAlgoControl::AbsentResultsSet(uint64_t channel, uint32_t results, bool absent) {
  if (channel < channelCount_) {
    uint32_t& marked = descriptors_[channel].absentResults;
    marked = absent ? marked | results : marked & ~results;
  }
}

uint32_t CAlgoControl::DataExpected(sAlgoControlChDescr& d, uint32_t cell) {
  // A result whose filter the channel lacks would never come: the pass counts it as there,
  // rather than leave the still waiting until the channel stops.
  const uint32_t absent = cell & d.absentResults;
  if (absent != 0 && d.absentLogged == 0) {
    d.absentLogged = 1;
    VRM_LOG_WARNING("ch=%zu multi-pass data %#x has no producer, not waited for\n",
                    static_cast<size_t>(d.channel), absent);
  }
  return cell & ~d.absentResults;
}

void CAlgoControl::MultiStepInfoInit(sAlgoControlChDescr& d, uint32_t mode, uint32_t frame,
                                     bool genHue) {
  d.msMode = mode < kMultiStepModes ? mode : kMultiStepNone;
  d.stepId = (d.msMode == kMultiStepPyramid || d.msMode == kMultiStepTileGDC) && !genHue ? 1 : 0;
  d.msFrame = frame;
  d.msOnGoing = frame != UINT32_MAX ? 1 : 0;
}

void CAlgoControl::MultiPassUpdateData(sAlgoControlChDescr& d, uint64_t pin,
                                       vrm::CBuffer** buffers) {
  vrm::CBuffer* result = buffers[0];
  sEntry* target = d.stillQ->Count() != 0 ? d.stillQ->PeekByIndex(0) : d.heldStillEntry;
  sMetaData* m = EntryMeta(target);
  const sMetaData* held = EntryMeta(d.heldStillEntry);
  if (d.mpMode == kMultiPassMode3 || d.mpMode == kMultiPassMode4) {
    if (pin == CALGOCONTROL_INPUT_AWB) {
      if (m != nullptr && m->wb.awbReflow != 0 && result->Size() >= sizeof(sAWBMetaData)) {
        AwbReflowCopy(*m, *result->Data<const sAWBMetaData>());
        AdjustAWBForHR(d.channel, target->buffers[kRequestSlotMetadata]);
      }
    } else if (pin == CALGOCONTROL_INPUT_LTM && result->Size() >= sizeof(sLTMMetaDataBuffer) &&
               d.heldStillEntry != nullptr) {
      LtmParamsWrite(d, *result->Data<const sLTMMetaDataBuffer>(),
                     d.heldStillEntry->bufferCount > kRequestSlotParameters
                         ? d.heldStillEntry->buffers[kRequestSlotParameters]
                         : nullptr);
      if (d.mpMode == kMultiPassMode4 && held != nullptr && MultiCameraBits(*held)) {
        lastSyncStillChannel_ = static_cast<uint8_t>(d.channel);
      }
    }
    return;
  }
  if (d.mpMode != kMultiPassMode2) {
    return;
  }
  if (pin == CALGOCONTROL_INPUT_LTM) {
    HeldRelease(&d.heldLtmBuf);
    result->Retain();
    d.heldLtmBuf = result;
    HeldRelease(&d.ltmEngineBuf);
    result->Retain();
    d.ltmEngineBuf = result;
    if (held != nullptr && MultiCameraBits(*held)) {
      lastSyncStillChannel_ = static_cast<uint8_t>(d.channel);
    }
  }
  // The white-balance result of pin 1: a secondary camera's result applies as its matched white
  // balance. Otherwise it goes into the frame's AWB area, which the frame's metadata does not
  // place yet; the kept copy serves.
  if (pin == CALGOCONTROL_INPUT_AWB && m != nullptr && result->Size() >= sizeof(sAWBMetaData)) {
    const sAWBMetaData& awb = *result->Data<const sAWBMetaData>();
    if (AwbIsSecondary(awb) && m->algo.statsMaster == 0) {
      CAWBOrvak::SetStatsSlaveCameraAWBSetting(m, &awb);
    }
  }
}

void CAlgoControl::LtmParamsWrite(const sAlgoControlChDescr& d, const sLTMMetaDataBuffer& ltm,
                                  vrm::CBuffer* parameters) {
  if (parameters == nullptr || parameters->PlaneCount() == 0 ||
      parameters->Size() < sizeof(sLtmParamOffsets)) {
    return;
  }
  auto* base = parameters->Data<uint8_t>();
  const uint64_t size = parameters->Size();
  sLtmParamOffsets offsets;
  std::memcpy(&offsets, base, sizeof(offsets));
  // Every sub-block, and every copy into it, stays inside the buffer.
  auto fits = [size](uint64_t offset, uint64_t bytes) {
    return offset != 0 && offset + bytes <= size;
  };
  const bool wide = ltm.spatialCcmPresent != 0;
  const uint32_t entries = wide ? 92 : 65;
  if (fits(offsets.grid, sizeof(sLtmGridParams))) {
    sLtmGridParams grid = {};
    grid.valid = ltm.dataValid;
    grid.packed = d.ltmPackedGrid;
    grid.cellsX = ltm.gridColumns;
    grid.cellsY = ltm.gridRows;
    grid.rowStride = ltm.rowPitchBytes;
    grid.gain256 = base::SaturatingCast<uint32_t>(ltm.curveGain * 256.0f);
    grid.residual256 = base::SaturatingCast<uint32_t>(ltm.residualGain * 256.0f);
    grid.exposureIndex = ltm.exposureIndex;
    grid.cameraIndex = ltm.cameraIndex;
    grid.sceneLevel = ltm.sceneLevel;
    grid.cellEntries = entries;
    grid.constant[0] = 65;
    grid.constant[1] = wide ? 27 : 0;
    uint8_t* data = base + offsets.grid + sizeof(grid);
    const auto* source = reinterpret_cast<const uint8_t*>(ltm.localTable);
    const uint64_t rowBytes = d.ltmPackedGrid != 0 ? uint64_t{ltm.rowPitchBytes} * ltm.gridRows
                                                   : uint64_t{ltm.gridColumns} * entries * 2;
    const uint64_t rows = d.ltmPackedGrid != 0 ? 1 : ltm.gridRows;
    const uint64_t gridBytes = rowBytes * rows;
    const uint64_t sourceEnd = (rows - 1) * ltm.rowPitchBytes + rowBytes;
    if (ltm.dataValid != 0 && fits(offsets.grid, sizeof(grid) + gridBytes + 2 * kCurveEntries) &&
        (rows == 0 || sourceEnd <= sizeof(ltm.localTable))) {
      grid.frameNumber = ltm.frameNumber;
      for (uint64_t row = 0; row < rows; ++row) {
        std::memcpy(data + row * rowBytes, source + row * ltm.rowPitchBytes, rowBytes);
      }
      std::memcpy(data + gridBytes, ltm.globalCurveTable, sizeof(ltm.globalCurveTable));
    }
    std::memcpy(base + offsets.grid, &grid, sizeof(grid));
  }
  if (fits(offsets.tone, sizeof(sLtmToneParams))) {
    auto* tone = reinterpret_cast<sLtmToneParams*>(base + offsets.tone);
    if (ltm.dataValid != 0) {
      tone->valid = 1;
      tone->hlgGamma = ltm.hlgGammaEnable;
      tone->frameTag = ltm.frameTag;
      std::memcpy(tone->meanCurve, ltm.meanCurveTable, sizeof(tone->meanCurve));
      if (d.bUseLtmRgbGTC != 0) {
        std::memcpy(tone->rgbCurve, ltm.globalCurveEncodedTable, sizeof(tone->rgbCurve));
      }
    } else {
      tone->valid = 0;
    }
  }
  if (fits(offsets.third, 4 * sizeof(uint16_t))) {
    std::memcpy(base + offsets.third + 3 * sizeof(uint16_t), &ltm.referenceLevelCode,
                sizeof(uint16_t));
  }
}

void CAlgoControl::ChannelMultiPassProcessInit(uint64_t channel, sEntry* entry) {
  sAlgoControlChDescr& d = descriptors_[channel];
  d.mbnrApplied = d.ltmUsed = 0;
  sMetaData* m = EntryMeta(entry);
  if (m == nullptr) {
    return;
  }
  SyncAndMasterSwitch(d, m);
  uint8_t* e = d.decimationEnables;
  std::memset(e, 1, 7);
  e[7] = 0;
  const auto* extra = static_cast<const sFrameExtraInfo*>(entry->Payload());
  if (CPipelineDecimationService::instance != nullptr && !IsReprocess(*m) && m->frameCount != 0 &&
      extra->flowKind != kAlgoControlFlowStill && m->algo.previewMaster != 0) {
    e[7] = SlotReady(11, channel, *m) ? 1 : 0;
  }
  e[1] = 1;
  std::memset(d.dmaEnables[0], 0, kDmaEnableBytes);
  if (d.multiPassActive == 0) {
    return;
  }
  const uint32_t mode = d.mpMode;
  const uint32_t s = StepMode(*m) < kMultiStepModes ? StepMode(*m) : 0;
  if (s != 0 && d.msOnGoing == 0) {
    bool start = false;
    uint32_t stepId = s == kMultiStepPyramid || s == kMultiStepTileGDC ? 1 : 0;
    switch (mode) {
      case kMultiPassMode1:
      case kMultiPassMode3:
        start = d.passId == 1;
        break;
      case kMultiPassMode2:
        start = d.passId == 4;
        break;
      case kMultiPassMode4:
        start = d.passId == 2 || (d.passId == 1 && s == kMultiStepHR);
        if (d.passId == 1 && s == kMultiStepHR) {
          stepId = 0;
        }
        break;
      default:
        start = true;
        break;
    }
    if (start) {
      d.msMode = s;
      d.stepId = stepId;
      d.msFrame = m->frameCount;
      d.msOnGoing = m->frameCount != UINT32_MAX ? 1 : 0;
      d.multiStepActive = 1;
    }
  }
  // What the pass that follows waits for: the one that will run, which in mode 2 need not be the
  // next by number (pass 0 without statistics copies is followed by pass 2).
  if (mode < kMultiPassModes && d.msMode < kMultiStepModes && d.passId <= 3 &&
      d.passId + 1u != kMultiPassCounts[mode] && d.stepId + 1 == kMultiStepCounts[d.msMode]) {
    d.dataExp = DataExpected(d, d.mpDataDependency[mode][NextPass(d)]);
    d.dataAct = 0;
  }
  if (mode == kMultiPassMode2 && d.passId == 0 && d.awbPreset != 0) {
    d.dataExp = 0;
  }
}

void CAlgoControl::ChannelMultiPassProcess(uint64_t channel, sEntry* entry) {
  sAlgoControlChDescr& d = descriptors_[channel];
  sMetaData* m = EntryMeta(entry);
  if (m == nullptr) {
    return;
  }
  d.gdc = d.tileGdc[d.stillFrame != 0 ? 1 : 0][0];
  PassIndexSet(*m, d.passId);
  PassFlagsClear(*m);
  if (d.multiStepActive != 0) {
    if (d.msMode >= 1 && d.msMode < kMultiStepModes) {
      StepIndexSet(*m, d.stepId);
    }
    ChannelMultiStepProcess(channel, entry);
  } else if (d.multiPassActive != 0) {
    if (d.mpMode >= 1 && d.mpMode < kMultiPassModes) {
      FirstPassSet(*m, d.passId == 0);
      if (d.passId != kGdcPass[d.mpMode]) {
        d.gdc = 0;
      }
      if (d.mpMode == kMultiPassMode3 && d.passId == 2) {
        auto* extra = static_cast<sFrameExtraInfo*>(entry->Payload());
        extra->flags &= static_cast<uint8_t>(~extra_info_flags::kMultiScale);
      }
    }
    ChannelProcess(channel, entry);
  }
}

void CAlgoControl::StartOfPass(sAlgoControlChDescr& d) {
  sMetaData* m = EntryMeta(d.heldStillEntry);
  d.stillFrame = 1;
  d.dualRsclActive = 0;
  d.sbsActive = 1;
  d.multiPassActive = m != nullptr && PassMode(*m) != 0 ? 1 : 0;
  TraceLevelsSet(d, true, d.mpOnGoing != 0 || d.msOnGoing != 0);
  GetResource(d.channel);
  if (m != nullptr) {
    TuningParamsUpdate(d.channel, m);
  }
}

void CAlgoControl::StartOfStep(sAlgoControlChDescr& d) {
  const sMetaData* m = EntryMeta(d.stillFrame != 0 ? d.heldStillEntry : d.heldVideoEntry);
  d.multiStepActive = 1;
  d.multiPassActive = m != nullptr && PassMode(*m) != 0 ? 1 : 0;
  bool stillCap = d.stillFrame != 0 || d.mpOnGoing != 0;
  if (m != nullptr && StepMode(*m) == kMultiStepMode1) {
    d.stillFrame = 1;
    stillCap = true;
  }
  TraceLevelsSet(d, stillCap, true);
  GetResource(d.channel);
}

uint32_t CAlgoControl::NextPass(const sAlgoControlChDescr& d) {
  const uint32_t old = d.passId;
  if (d.mpMode == kMultiPassMode2 && old == 0 && d.stats0En == 0 && d.stats1En == 0) {
    return 2;
  }
  if (d.mpMode == kMultiPassMode2 && old == 2) {
    return d.bUseLtmRgbGTC != 0 ? 4 : 3;
  }
  return std::min<uint32_t>(old + 1, kMultiPassModes - 1);
}

void CAlgoControl::AdvancePass(sAlgoControlChDescr& d, sMetaData* m, bool last, bool lastStep) {
  if (!last && lastStep && d.multiPassActive != 0) {
    const uint32_t next = NextPass(d);
    d.passId = static_cast<uint16_t>(next);
    if (m != nullptr) {
      PassIndexSet(*m, next);
    }
  }
}

bool CAlgoControl::StepAdvance(sAlgoControlChDescr& d, sMetaData* m, bool last, bool lastStep) {
  if (d.multiStepActive == 0) {
    return false;
  }
  if (last) {
    (d.stillFrame != 0 ? d.heldStillEntry : d.heldVideoEntry) = nullptr;
  }
  bool end = lastStep;
  if (!lastStep) {
    const uint32_t old = d.stepId;
    d.stepId = old + 1;
    end = m != nullptr && PassMode(*m) == kMultiPassMode4 && d.msMode == kMultiStepHR && old == 0;
  }
  if (end) {
    d.multiStepActive = 0;
    if (m != nullptr) {
      StepModeSet(*m, 0);
    }
    MultiStepInfoInit(d, 0, UINT32_MAX, false);
    return false;
  }
  if (lastStep || d.multiStepActive == 0) {
    return false;
  }
  if (d.msGoArmed == 0) {
    ChannelEvent(d.channel, CALGOCONTROL_CHEV_NEXT_STEP);
    return true;
  }
  if (d.msGoCount != 0) {
    --d.msGoCount;
    ChannelEvent(d.channel, CALGOCONTROL_CHEV_NEXT_STEP);
    return true;
  }
  return false;  // the multi-step go property posts the next step
}

uint32_t CAlgoControl::PassCountOf(uint32_t mode) { return PassesOf(mode); }
uint32_t CAlgoControl::StepCountOf(uint32_t mode) { return StepsOf(mode); }

}  // namespace irisk
