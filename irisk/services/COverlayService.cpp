#include "irisk/services/COverlayService.h"

#include <cmath>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/CMotionService.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint32_t kPrintAeSummary = 1u << 1;
constexpr uint32_t kPrintAeAny = (1u << 1) | (1u << 6);
constexpr uint32_t kPrintWb = 1u << 2;
constexpr uint32_t kPrintLtm = 1u << 3;
constexpr uint32_t kPrintHorizon = 1u << 11;

constexpr unsigned kCurvePoints = 257;
constexpr float kDegreesPerRadian = 57.29578f;

float Log2OrNothing(float value) { return value > 0 ? std::log2(value) : kLog2OfNothing; }

}  // namespace

COverlayService::COverlayService(const char* name, vrm::CObject* parent) : CObject(name, parent) {
  purge();
  instance = this;
}

COverlayService::~COverlayService() {
  vrm::CLogger::Print("DbgOverlay::%s:%d:Destroyed instance=%p vs this=%p\n", "~COverlayService",
                      __LINE__, static_cast<void*>(instance), static_cast<void*>(this));
  instance = nullptr;
  purge();
}

COverlayService* COverlayService::GetOrCreate() {
  if (instance == nullptr) {
    new COverlayService("OverlayService", nullptr);
  }
  return instance;
}

void COverlayService::purge() {
  for (uint32_t camera = 0; camera < kCameras; ++camera) {
    delete cameraRecord[camera];
    cameraRecord[camera] = nullptr;
    aeHistoryIndex[camera] = -1;
    delete[] aeHistory[camera];
    aeHistory[camera] = nullptr;
  }
}

sDebugOverlay_camera* COverlayService::Camera(uint32_t channel) {
  if (channel >= kCameras) {
    return nullptr;
  }
  if (cameraRecord[channel] == nullptr) {
    cameraRecord[channel] = new sDebugOverlay_camera();
  }
  return cameraRecord[channel];
}

void COverlayService::setOverlayFlags(uint32_t flags) {
  overlayFlags = flags;
  vrm::CLogger::Print("DbgOverlay::%s:%d:Set overlay flags 0x%x\n", "setOverlayFlags", __LINE__,
                      flags);
}

void COverlayService::MessageSet(const char* text, uint32_t durationMs) {
  std::strncpy(messageText, text, sizeof(messageText) - 1);
  messageText[sizeof(messageText) - 1] = '\0';
  messageDurationMs = durationMs;
  messageTime = IspTimeCodeGet();
}

void COverlayService::setAEData(const uint32_t& channel, const sDebugOverlay_ae& ae) {
  sDebugOverlay_camera* camera = Camera(channel);
  if (camera == nullptr) {
    return;
  }
  camera->ae = ae;
  if (printFlags & kPrintAeAny) {
    vrm::CLogger::Print(
        "DbgOverlay::%s:%d:AE: {%.3f ms x%.2f} SIFR={%.3f ms x %.2f} avg=%d / tgt=%d lux=%.1f "
        "damp=%.2f\n",
        "setAEData", __LINE__, ae.exposure * 1000.0, static_cast<double>(ae.gain),
        ae.sifrExposure * 1000.0, static_cast<double>(ae.sifrGain), ae.average, ae.target,
        static_cast<double>(ae.lux), static_cast<double>(ae.damping));
  }
  if (printFlags & kPrintAeSummary) {
    vrm::CLogger::Print("DbgOverlay::%s:%d:sc:{av=%d tgt=%d} face:{av:%d tgt:%d}x%d LTMx%.2f\n\n",
                        "setAEData", __LINE__, ae.sceneAverage, ae.sceneTarget, ae.faceAverage,
                        ae.faceTarget, ae.faceCount, static_cast<double>(ae.ltmGain));
  }
  if (overlayFlags & OVERLAY_FLAG_AE_HISTORY) {
    RecordHistory(channel, ae);
  }
}

void COverlayService::RecordHistory(uint32_t channel, const sDebugOverlay_ae& ae) {
  if (aeHistory[channel] == nullptr) {
    aeHistory[channel] = new sDebugOverlay_aeHistoryEntry[kHistoryEntries]();
    aeHistoryIndex[channel] = -1;
  }
  ++aeHistoryIndex[channel];
  sDebugOverlay_aeHistoryEntry& entry =
      aeHistory[channel][aeHistoryIndex[channel] % kHistoryEntries];
  entry.exposureLog2 = Log2OrNothing(ae.exposure);
  entry.gainLog2 = Log2OrNothing(ae.gain);
  entry.sifrExposureLog2 = Log2OrNothing(ae.sifrExposure);
  entry.sifrGainLog2 = Log2OrNothing(ae.sifrGain);
  entry.damping = ae.damping;
  entry.average = static_cast<uint16_t>(ae.average);
  entry.target = static_cast<uint16_t>(ae.target);
}

void COverlayService::setWBData(const uint32_t& channel, const sDebugOverlay_wb& wb) {
  sDebugOverlay_camera* camera = Camera(channel);
  if (camera == nullptr) {
    return;
  }
  camera->wb = wb;
  if (printFlags & kPrintWb) {
    vrm::CLogger::Print("DbgOverlay::%s:%d:WB: Rx%.3f Bx%.3f CCM{0:%u, 1:%u, 2:%u}\n", "setWBData",
                        __LINE__, static_cast<double>(wb.rScale), static_cast<double>(wb.bScale),
                        wb.preCcm[0], wb.preCcm[1], wb.preCcm[2]);
  }
}

void COverlayService::setHybridAFData(const uint32_t& channel, const sDebugOverlay_hybridAF& af) {
  if (sDebugOverlay_camera* camera = Camera(channel)) {
    camera->hybridAf = af;
  }
}

void COverlayService::setHybridAFCurves(const uint32_t& channel,
                                        const sDebugOverlay_hybridAFCurves& curves) {
  if (sDebugOverlay_camera* camera = Camera(channel)) {
    camera->hybridAfCurves = curves;
  }
}

void COverlayService::setLTMData(const uint32_t& channel, const sLTMMetaDataBuffer* ltm) {
  if (ltm == nullptr) {
    return;
  }
  sDebugOverlay_camera* camera = Camera(channel);
  if (camera == nullptr) {
    return;
  }
  camera->ltm = ltm;
  if (printFlags & kPrintLtm) {
    LogCurve("globTC:lut:'%s'\n", "globTC{sum=%u, 70perc=%d 70val=%d median=%d sign=%04x}\n",
             ltm->globalCurveAddress);
    LogCurve("avgLTC:lut:'%s'\n", "avgLTC{sum=%u, 70perc=%d 70val=%d median=%d sign=%04x}\n",
             ltm->meanCurveAddress);
    LogCurve("rgbTC:lut:'%s'\n", "rgbTC{sum=%u, 70perc=%d 70val=%d median=%d sign=%04x}\n",
             ltm->globalCurveEncodedAddress);
  }
}

void COverlayService::LogCurve(const char* sparkline, const char* summary, const uint16_t* curve) {
  if (curve == nullptr) {
    return;
  }
  // A sparkline of 128 letters, 'A' at the bottom of the curve's range and 'Z' at its top.
  char line[129];
  for (unsigned k = 0; k < 128; ++k) {
    const float mean = (curve[2 * k] + curve[2 * k + 1]) / 2.0f;
    const float scaled = curve[256] != 0 ? 25.0f / curve[256] * mean : 0.0f;
    line[k] = static_cast<char>('A' + static_cast<int>(scaled + 0.5f));
  }
  line[128] = '\0';
  vrm::CLogger::Print(sparkline, line);

  uint32_t sum = 0;
  uint16_t sign = 0;
  for (unsigned k = 0; k < kCurvePoints; ++k) {
    sum += curve[k];
    sign ^= curve[(k * 47 % 65536) % kCurvePoints];
  }
  const uint32_t t70 = static_cast<uint32_t>(0.7 * sum + 0.5);
  uint32_t total = 0;
  unsigned j = 0;
  int median = 0;
  bool medianFound = false;
  while (j < kCurvePoints && total < t70) {
    total += curve[j];
    if (!medianFound && 2 * static_cast<uint64_t>(total) >= sum) {
      median = static_cast<int>(j);
      medianFound = true;
    }
    ++j;
  }
  const unsigned perc = j < 256 ? j : 256;
  vrm::CLogger::Print(summary, sum, perc, curve[perc], median, sign);
}

int32_t COverlayService::setMap(const uint32_t& channel, const char* name, const void* data,
                                uint16_t stride, uint16_t width, uint16_t height,
                                eDebugOverlay_genType genType, eDebugOverlay_mapMode mapMode) {
  sDebugOverlay_camera* camera = Camera(channel);
  if (camera == nullptr) {
    return -1;
  }
  sDebugOverlay_mapSlot* free = nullptr;
  for (sDebugOverlay_mapSlot& slot : camera->maps) {
    if (slot.data != nullptr && slot.name == name) {
      slot = {data, stride, width, height, genType, mapMode, name, IspTimeCodeGet()};
      return 0;
    }
    if (slot.data == nullptr && free == nullptr) {
      free = &slot;
    }
  }
  if (free == nullptr) {
    return -1;
  }
  *free = {data, stride, width, height, genType, mapMode, name, IspTimeCodeGet()};
  overlayFlags |= OVERLAY_FLAG_MAPS;
  ++camera->registrations;
  return 0;
}

int32_t COverlayService::setLut(const uint32_t& channel, const char* name, const void* data,
                                uint16_t length, eDebugOverlay_genType genType,
                                eDebugOverlay_lutMode lutMode, int16_t cursor) {
  sDebugOverlay_camera* camera = Camera(channel);
  if (camera == nullptr) {
    return -1;
  }
  sDebugOverlay_lutSlot* free = nullptr;
  for (sDebugOverlay_lutSlot& slot : camera->luts) {
    if (slot.data != nullptr && slot.name == name) {
      slot.data = data;
      slot.length = length;
      slot.genType = genType;
      slot.timeStamp = IspTimeCodeGet();
      slot.lutMode = lutMode;
      slot.cursor = cursor;
      return 0;
    }
    if (slot.data == nullptr && free == nullptr) {
      free = &slot;
    }
  }
  if (free == nullptr) {
    return -1;
  }
  *free = {data, length, cursor, genType, lutMode, name, IspTimeCodeGet(), 0.0f};
  overlayFlags |= OVERLAY_FLAG_MAPS;
  ++camera->registrations;
  return 0;
}

void COverlayService::getHorizon(float* angle, float* gravityZ) {
  if ((overlayFlags & (OVERLAY_FLAG_HORIZON | OVERLAY_FLAG_SUSPEND)) == 0) {
    return;
  }
  _sVector3d g = {};
  const CMotionService* motion = CMotionService::instance;
  const int result = motion != nullptr ? motion->GetGravityByTs(0, &g, false) : -1;
  if (result != 0) {
    vrm::CLogger::Print("DbgOverlay::%s:%d:ERROR: GetGravityByTs returned %d\n", "getHorizon",
                        __LINE__, result);
    *gravityZ = 1.0f;
    return;
  }
  *angle = static_cast<float>(std::atan2(g.y, g.x));
  *gravityZ = static_cast<float>(g.z);
  if (printFlags & kPrintHorizon) {
    vrm::CLogger::Print("DbgOverlay::%s:%d:G=%.3f,%.3f,%.3f =>Horiz=%.3f rad=%.2f deg (G.Z=%.2f)\n",
                        "getHorizon", __LINE__, static_cast<double>(g.x), static_cast<double>(g.y),
                        static_cast<double>(g.z), static_cast<double>(*angle),
                        static_cast<double>(*angle * kDegreesPerRadian), static_cast<double>(g.z));
  }
}

}  // namespace irisk
