// The first per-frame set-up step of a channel: the frame's raw format and geometry copied into
// the descriptor, the sync-output flags, the multi-sensor refresh timers, colour-neutral frames,
// the few host-metadata values that come from the frame, the hand-over of the master's host
// metadata to its slaves, and the output-change frame numbers.
#include <cstring>

#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {

namespace {

constexpr int8_t kRawFormats[16] = {0, 1, 2, 3, 9, -1, -1, 18, -1, -1, -1, 16, -1, -1, 10, 4};
constexpr uint32_t kRefreshMicroseconds = 250000;

}  // namespace

int32_t CAlgoControl::RawFormatOf(uint32_t code) { return code < 16 ? kRawFormats[code] : -1; }

bool CAlgoControl::RefreshDue(uint32_t now, uint32_t* stamp) {
  if (ClockToMicroSecondConvert(now - *stamp) >= kRefreshMicroseconds) {
    *stamp = now;
    return true;
  }
  return false;
}

void CAlgoControl::MiscSetup(uint64_t channel, vrm::CBuffer* input, vrm::CBuffer* hostMeta,
                             const sFrameExtraInfo* extra) {
  sAlgoControlChDescr* dp = DescriptorGet(channel);
  sMetaData* m = MetaOf(input);
  if (dp == nullptr || m == nullptr) {
    return;
  }
  sAlgoControlChDescr& d = *dp;
  sAlgoControlMiscSetup& x = d.misc;
  sMetaAlgoInputs& a = m->algo;
  const uint8_t passKind = extra != nullptr ? extra->flowKind : 0;

  // The raw block starts at the sensor's first pixel.
  if (d.rawProcDrv != nullptr) {
    d.rawProcDrv->SetFirstPixel(
        static_cast<eFEFirstPixelType>((m->formatWord >> format_word::kFirstPixelShift) & 0xFF));
  }

  // Raw format and geometry.
  x.rawFormatCode = RawFormatOf(a.rawFormatCode);
  x.rawFormatBits = a.rawFormatWord & 0xF;
  x.rawFormatFlag = a.rawFormatFlags & 1;
  x.rawFormatBitsHigh = (a.rawFormatWord >> 4) & 0xF;
  x.lastFrameNumber = m->frameCount;
  if (extra != nullptr) {
    x.frameSize = {extra->width, extra->height};
  }
  std::memcpy(x.zoomRatios, m->exposure.fovScale, sizeof(x.zoomRatios));
  x.frameCropCopy = a.frameCrop;
  x.inputRectCopy = a.inputRect;
  x.rawCropCopy = a.rawCrop;

  // Sync output of the flows. Channels the filter lacks count as off.
  auto pde = [this](uint64_t c, bool still) {
    const sAlgoControlChDescr* o = DescriptorGet(c);
    return o != nullptr && (still ? o->pdeEnStill : o->pdeEnPreview) != 0;
  };
  if (channel != 2 && channel != 3) {
    syncOutputEnable_[0] = pde(0, false) && (pde(1, false) || pde(4, false));
    syncOutputEnable_[1] = pde(0, true) && (pde(1, true) || pde(4, true));
  } else {
    syncOutputEnable_[0] = syncOutputEnable_[1] = d.orderSync != 0 && a.syncHold == 0;
  }

  // Refresh timers of a slave under multi-sensor control.
  if (d.msControlled != 0 && a.masterFrame == 0 && passKind != 2) {
    const auto now = static_cast<uint32_t>(IspTimeCodeGet());
    if (RefreshDue(now, &x.msRefreshStamp[0])) {
      x.msRefreshDue[0] = 1;
    }
    if (RefreshDue(now, &x.msRefreshStamp[1])) {
      x.msRefreshDue[1] = 1;
      x.msRefreshNow = 1;
    } else {
      x.msRefreshNow = x.msRefreshDue[1];
    }
  }

  // Colour-neutral processing: unity white-balance gains, in every set that a later stage may take
  // them from, and an identity colour matrix.
  if (a.processingMode == 1 || a.processingMode == 3) {
    for (uint16_t& g : m->wbGain) {
      g = 4096;
    }
    for (auto& set : m->ae.wbCalGain) {
      std::memcpy(set, m->wbGain, sizeof(set));
    }
    for (unsigned i = 0; i < 9; ++i) {
      m->ae.ccm[i] = i % 4 == 0 ? 4096 : 0;
    }
  }

  // Host-metadata values that come from the frame.
  const CHostMetaBuffer meta(
      hostMeta != nullptr && hostMeta->PlaneCount() != 0 ? hostMeta->Data<uint8_t>() : nullptr,
      hostMeta != nullptr ? hostMeta->Size() : 0);
  if (hostMeta != nullptr) {
    int16_t corners[8] = {};
    CProcWindowService* windows = CProcWindowService::instance;
    const sAlgoControlChDescr* one = DescriptorGet(1);
    if (d.msControlled != 0 && channel == 0 && windows != nullptr && one != nullptr) {
      float fov[4][2] = {};
      windows->GetRelativeFOV(1, 0, PROC_WINDOW_CROP_FES, one->misc.lastFrameNumber,
                              x.lastFrameNumber, 1.0f, fov);
      for (unsigned i = 0; i < 8; ++i) {
        corners[i] = static_cast<int16_t>(fov[i / 2][i % 2] * 1000.0f);
      }
    }
    (void)meta.Write(HostMetaSectionOfWord(5), 564, corners, sizeof(corners));
    (void)meta.Write(HostMetaSectionOfWord(5), 40, &a.markerValue, 2);
    (void)meta.Write(HostMetaSectionOfWord(5), 42, &a.markerFlag, 1);
  }

  // The master's host metadata, held for its slaves.
  if (d.msControlled != 0) {
    const bool isMaster = masterKnown_ != 0 && masterChannel_ == channel;
    const uint32_t bit = 1u << channel;
    if (isMaster) {
      if (heldMasterMeta_ != nullptr) {
        heldMasterMeta_->Release();
        heldMasterMeta_ = nullptr;
        slaveFillMask_ = slaveFillCount_ = 0;
      }
      if ((a.multiSensorStats & 0xE) != 0 && hostMeta != nullptr) {
        hostMeta->Retain();
        heldMasterMeta_ = hostMeta;
        slaveFillMask_ = bit;
        slaveFillCount_ = 1;
      }
    } else if (heldMasterMeta_ != nullptr && (slaveFillMask_ & bit) == 0) {
      FillSlaveMetaData(heldMasterMeta_, hostMeta, extra, channel);
      slaveFillMask_ |= bit;
      if (++slaveFillCount_ >= (a.multiSensorStats & 0xFu)) {
        heldMasterMeta_->Release();
        heldMasterMeta_ = nullptr;
        slaveFillMask_ = slaveFillCount_ = 0;
      }
    }
  }

  // The slave-camera mode in force.
  bool anyPde = false;
  for (uint64_t c = 0; c < channelCount_; ++c) {
    anyPde = anyPde || (passKind == 2 ? descriptors_[c].pdeEnStill : descriptors_[c].pdeEnPreview);
  }
  x.slaveModeThisFrame = !anyPde || a.syncHold != 0 ? d.slaveCameraMode : 0;

  // The marker frame.
  if (a.markerFlag != 0) {
    x.markerFrameNumber = m->frameCount;
    x.markerFrameValid = 1;
  }

  // The colour output's mode, which the image sizes read.
  a.colourOutputMode = d.YCCEn == 0 ? 0 : (d.bes[0].outEn != 0 || d.bes[1].outEn != 0) ? 3 : 2;

  // With three cameras or more under multi-sensor control, the others' temporal filters stop.
  if (syncGroupCount_ >= 3) {
    for (uint64_t c = 0; c < channelCount_; ++c) {
      sAlgoControlChDescr& o = descriptors_[c];
      if ((syncGroupMask_ >> c & 1) == 0 || c == a.sensorIndex || o.chStarted == 0 ||
          (o.ctfStopped != 0 && o.ctfStopPending == 0) || o.slaveCameraMode == 0) {
        continue;
      }
      TemporalFilterStop(o);
      o.tfConfigBits |= 2;  // bypassTF
    }
  }

  // An output change takes effect on this frame.
  for (uint8_t* flag : {&d.outputChanged, &d.yccEnRequest}) {
    if (*flag != 0) {
      *flag = 0;
      d.outputChangeFrameNumber = m->frameCount;
      x.outputChangeValid = 1;
    }
  }
}

}  // namespace irisk
