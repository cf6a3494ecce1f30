// Pieces of the structured-light path: the projector calibration that the host loads, the face in
// view, the probing-pattern check of a frame and the near-object test with its safety message.

#include <algorithm>
#include <cmath>

#include "base/address.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/ProbingPatternDetection.h"
#include "irisk/depth/depth_calibration.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint32_t kTestFaceLimit = 0xDEAD;  // the face age limit that asks for the fixed face
constexpr uint32_t kSubModePatternless = 0x1000;
constexpr uint64_t kSafetyOutput = 3 * kPDEOutputsPerChannel + CPDEPROC_OUTPUT_IC;
constexpr uint32_t kColourFaceMinWidth = 400;

/// The integer part of `v`, saturated; 0 for a value that is not a number.
int64_t Whole(double v) {
  if (!(v == v)) {
    return 0;
  }
  if (v >= 2147483647.0) {
    return 2147483647;
  }
  if (v <= -2147483648.0) {
    return -2147483648LL;
  }
  return static_cast<int64_t>(v);
}

uint32_t NotBelowZero(int64_t v) {
  return v < 0 ? 0 : static_cast<uint32_t>(v > 0xFFFFFFFF ? 0xFFFFFFFF : v);
}

}  // namespace

int CPDEProc::DrusaSetCalib(sCIspCmdChDataFileLoad* command) {
  // Checked before the lock, so that the frame path only ever sees a whole record or none.
  sCIspCmdChDrusaCalibration* accepted =
      DrusaCalibrationAccept(base::ToPointer<void>(command->address), command->size, DbgLevel());
  // Only the pointer changes: a frame under way keeps reading the record it took, and the next
  // frame takes this one and builds its configuration from it.
  vrm::os::ResourceLock(calibLock);
  calibRecord = accepted;
  ++calibLoads;
  vrm::os::ResourceUnlock(calibLock);
  return 0;
}

sCIspCmdChDrusaCalibration* CPDEProc::TakeCalibration() {
  vrm::os::ResourceLock(calibLock);
  frameCalib = calibRecord;
  const uint32_t loads = calibLoads;
  vrm::os::ResourceUnlock(calibLock);
  if (loads != calibLoadsSeen) {
    calibLoadsSeen = loads;
    currRegsType = kRegsNone;
  }
  return frameCalib;
}

void CPDEProc::DrusaGetLastFace(sCPDEFace* face, bool fromColour) {
  if (faceAgeLimit == kTestFaceLimit) {
    *face = {.valid = 1,
             .x = 424,
             .y = 528,
             .width = 256,
             .height = 256,
             .value = 400,
             .fromColourCamera = static_cast<uint8_t>(fromColour)};
    return;
  }
  *face = {};
  face->fromColourCamera = static_cast<uint8_t>(fromColour);
  CROIService* roi = CROIService::instance;
  const sMetaData* m = currMeta;
  if (roi == nullptr) {
    return;
  }
  const _eROIIndex kind = fromColour ? ROI_INDEX_FD : ROI_INDEX_FACE_META;
  const uint32_t channel = fromColour ? 2 : (m != nullptr ? m->channel : 0);
  uint64_t lower = 0;
  uint64_t upper = 0;
  bool extrapolate = false;
  static _sROIInfoNode record;  // the filter's task is its only user
  if (roi->GetIndexByTs(kind, 0, lower, upper, extrapolate, channel) != 0 ||
      roi->GetByIndex(kind, lower, &record, channel, false) != 0) {
    return;
  }
  uint32_t count = record.itemCount;
  const uint64_t now = IspTimeCodeGet();
  const uint64_t ticks = now > record.timeStamp ? now - record.timeStamp : 0;
  const uint32_t age =
      ClockToMicroSecondConvert(ticks > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(ticks));
  if (age > faceAgeLimit) {
    count = 0;
  }
  if (count < 1) {
    return;
  }
  sRectSize size{};
  sBTRect crop0{};
  sBTRect crop1{};
  const uint32_t frame = m != nullptr ? m->frameCount : 0;
  if (CProcWindowService* windows = CProcWindowService::instance; windows != nullptr) {
    const auto c = static_cast<uint8_t>(channel);
    windows->ProcWindowOutputSizeGet(c, PROC_WINDOW_SIZE_SENSOR, &size, frame);
    windows->ProcWindowAbsoluteCropGet(c, PROC_WINDOW_CROP_RAW, &crop0, frame);
    windows->ProcWindowAbsoluteCropGet(c, PROC_WINDOW_CROP_ISP_INPUT, &crop1, frame);
  }
  const bool cropped = m != nullptr && m->faceCrop != 0;
  const sFloatRect& r = record.items[0].rect;
  const int64_t offsetX = cropped ? crop0.x : int64_t{crop1.x} + crop0.x;
  const int64_t offsetY = cropped ? crop0.y : int64_t{crop1.y} + crop0.y;
  face->x = NotBelowZero(Whole(static_cast<double>(r.x) * size.width) - offsetX);
  face->y = NotBelowZero(Whole(static_cast<double>(r.y) * size.height) - offsetY);
  face->width = NotBelowZero(Whole(static_cast<double>(r.width) * size.width));
  face->height = NotBelowZero(Whole(static_cast<double>(r.height) * size.height));
  face->value = NotBelowZero(Whole(record.items[0].score));
  face->valid = 1;
  if (fromColour && face->width < kColourFaceMinWidth) {
    face->valid = 0;
  }
}

bool CPDEProc::DrusaPPDRunPossible() const {
  return probeCheckOff == 0 && (frameProbeMode == 1 || frameProbeMode == 2);
}

int CPDEProc::DrusaPPDRun(CBuffer* frame, uint16_t frameWidth, uint16_t frameHeight,
                          void* hShiftMap, void* vShiftMap, uint16_t hShiftStride,
                          uint16_t vShiftStride, uint16_t mapWidth, uint16_t mapHeight,
                          const sCIspCmdChDrusaCalibration* calibration,
                          PCEDepthConfig* depthConfig, eCIspProjectorSubMode subMode,
                          uint32_t referenceNumber, eCIspProjectorProbeMode probeMode,
                          uint16_t& passed) {
  passed = 0;
  if (frame == nullptr || frame->PlaneCount() == 0 || hShiftMap == nullptr ||
      vShiftMap == nullptr || calibration == nullptr || depthConfig == nullptr ||
      spotDatabase == nullptr || probingPatternDetector == nullptr) {
    return -1;
  }
  DrusaGetLastFace(&lastFace, false);
  FaceRoi roi{};
  if (lastFace.valid != 0) {
    roi.x = static_cast<float>(lastFace.x);
    roi.y = static_cast<float>(lastFace.y);
    roi.width = static_cast<float>(lastFace.width);
    roi.height = static_cast<float>(lastFace.height);
    roi.kind = kFaceRoiFace;
  }
  if (subMode < 1 || subMode > 4) {
    return -2;
  }
  ProbingType probing = 0;
  if (probeMode == 1) {
    probing = 0;
  } else if (probeMode == 2) {
    probing = 1;
  } else {
    return -3;
  }
  static constexpr PatternType kPattern[5] = {0, 0, 2, 1, 3};
  // The frame must hold the rows the detector reads.
  const uint64_t frameStride = frame->Stride(0) != 0 ? frame->Stride(0) : 2u * frameWidth;
  if (uint64_t{frameHeight} * frameStride > frame->Size(0)) {
    return -1;
  }
  const Image image{frame->Data<uint16_t>(0), frameWidth, frameHeight, frameStride};
  // Nor is a map read past the end of its rows: a host's map may have rows shorter than the
  // engine's size words say.
  const uint64_t mapColumns = std::min<uint64_t>({mapWidth, hShiftStride / 2u, vShiftStride / 2u});
  const Image hMap{static_cast<const uint16_t*>(hShiftMap), mapColumns, mapHeight, hShiftStride};
  const Image vMap{static_cast<const uint16_t*>(vShiftMap), mapColumns, mapHeight, vShiftStride};
  int status = 0;
  // The controller's task replaces the spot database under this lock.
  vrm::os::ResourceLock(calibLock);
  if (spotDatabase == nullptr ||
      !probingPatternDetector->setPceCalib(calibration, sizeof *calibration)) {
    vrm::os::ResourceUnlock(calibLock);
    return -1;
  }
  probingPatternDetector->detect(image, depthConfig, kPattern[subMode], referenceNumber, probing,
                                 hMap, vMap, roi, &status);
  vrm::os::ResourceUnlock(calibLock);
  // The detector's -1 is a check that never ran (no list for the reference): not a pass.
  if (status >= 0 && status <= 1) {
    passed = 1;
  }
  return status;
}

bool CPDEProc::DrusaFPDRun(eCIspProjectorSubMode subMode, uint32_t depthBin0) {
  return subMode == kSubModePatternless ? depthBin0 < 2500 : depthBin0 > 10000;
}

void CPDEProc::DrusaFPDNotifySafety(bool nearObject) {
  if (nearObject && nearObjectState == 1) {
    return;
  }
  const sMetaData* m = currMeta;
  const uint32_t subMode = m != nullptr ? m->projectorSubMode : 0;
  if (nearObject) {
    nearObjectState = 1;
  } else {
    nearObjectState = nearObjectMode == 3 && subMode == 3 ? 1 : 0;
  }
  struct {
    uint32_t subMode;
    uint32_t frameNumber;
    uint64_t timeCode;
  } safety{subMode | (nearObjectState == 0 ? 1u << 16 : 0), m != nullptr ? m->frameCount : 0,
           m != nullptr ? m->timestamp : 0};
  vrm::vrmMsg message = vrm::vrmMsg::Data(safety);
  message.header = vrm::sMsgHeader::Make(vrm::eMsgKind::kData, 0, 0);
  if (Deliver(kSafetyOutput, message, vrm::kNoWait) != 0) {
    VRM_ERROR_AT(DbgLevel(), "depth safety message not posted\n");
  }
}

}  // namespace irisk
