// Phase detection and defective pixels of the two raw scalers for one frame: the phase-detection
// processor from the frame's own configuration, the defect correction's switches, and the static
// defect table of each raw scaler, cut from the sensor's list to the part of the sensor the
// scaler sees.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

#include "irisk/abi/host_metadata_frame.h"
#include "irisk/abi/host_metadata_processing.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/pdp_lens.h"
#include "irisk/algo/wexa/static_dpc_table.h"
#include "irisk/algo/wexa/wexa_bayer_inputs.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/records/afe_proc_metadata.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/host_metadata_writer.h"
#include "irisk/records/pdaf/sensor_descr.h"
#include "irisk/records/pdaf_isp.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/CPipelineDecimationService.h"
#include "irisk/stats/CDPCOrvak.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr unsigned kRawSection = HostMetaSectionOfWord(12);
constexpr size_t kPdpOffByte = 161;
constexpr size_t kPdcOnByte = 63;   // the host's raw section: defect correction on
constexpr size_t kPdcOffByte = 71;  // with the special geometry: defect correction off
constexpr uint32_t kDynamicDpcSlot = 19;
constexpr uint32_t kDynamicDpcBytes = 4096;
constexpr unsigned kFocusPixelSection = HostMetaSectionOfWord(60);
constexpr uint32_t kLensCameras = 6;          // the lens service keeps six cameras
constexpr uint64_t kTicksPerMicrosecond = 6;  // of the frame's time stamp
// The raw path's focus-pixel correction: its fixed level and level gain, the unit gains of its
// colour ratios (4.12; the path runs before white balance), and the noise model's words when the
// camera's model has none.
constexpr uint32_t kPdcLevel = 1000;
constexpr uint16_t kPdcLevelGain = 4096;
constexpr uint16_t kPdcUnitColourGain = 4096;
constexpr uint16_t kUnitGain88 = 256;
constexpr uint32_t kPdcNoiseDefaults[3] = {0x40000, 0x20000, 0x2000};

bool HasArea(const sCIspRect& r) { return r.width != 0 && r.height != 0; }

// The channel's stored static defect table `t` (0 video, 1 still) and its entries.
const uint32_t* StoredDefects(const sAlgoControlChDescr& d, unsigned t) {
  return reinterpret_cast<const uint32_t*>(d.dpcTable[t]);
}
uint32_t StoredDefectCount(const sAlgoControlChDescr& d, unsigned t) {
  return d.dpcTable[t] != nullptr ? d.dpcTableSize[t] / 4 : 0;
}

// The capture values that the camera's defective-pixel filter is given for a frame.
struct sDpcCaptureValues {
  uint32_t exposureUs;
  uint16_t analogGain;  // 8.8
  uint32_t lux;
};

sDpcCaptureValues FrameCaptureValues(const sMetaData& m) {
  return {m.ae.exposureTimeUs, m.ae.analogGain, m.ae.luxLevel};
}

// A frame that the host hands in for processing brings its capture values in its own exposure
// section; a value that the host's buffer does not hold is the frame record's.
sDpcCaptureValues HostCaptureValues(const CHostMetaBuffer& host, const sMetaData& m) {
  sDpcCaptureValues v = FrameCaptureValues(m);
  static_cast<void>(host.Get(kWexaExposureSection, offsetof(sCIspMetaDataSharedAE, exposureTimeUs),
                             &v.exposureUs));
  static_cast<void>(
      host.Get(kWexaExposureSection, offsetof(sCIspMetaDataSharedAE, analogGain), &v.analogGain));
  static_cast<void>(
      host.Get(kWexaExposureSection, offsetof(sCIspMetaDataSharedAE, luxLevel), &v.lux));
  return v;
}

// One command sequence of the camera's defective-pixel filter: the frame's capture values, read
// back, and the static defects it is to use. The capture words are the exposure time in
// microseconds, and the analogue gain (8.8) with the lux level, held at 16 bits, in the upper half.
// A camera beyond the filter's table has no filter. Answers the entries left out of the filter's
// bounded list.
uint32_t DpcFilterRun(uint64_t camera, const sDpcCaptureValues& capture, const uint32_t* table,
                      uint32_t count) {
  if (camera >= CDPCOrvak::kChannels || CDPCOrvak::instances[camera] == nullptr) {
    return 0;
  }
  CDPCOrvak* dpc = CDPCOrvak::instances[camera];
  const uint32_t lux = std::min<uint32_t>(capture.lux, UINT16_MAX);
  const uint32_t second = uint32_t{capture.analogGain} | lux << 16;
  static_cast<void>(dpc->CaptureInfoSet(capture.exposureUs, second));
  uint32_t first = 0;
  uint32_t answer = 0;
  static_cast<void>(dpc->CaptureInfoGet(&first, &answer));
  // The filter keeps a bounded list; a longer one goes in cut to the room it has.
  const uint32_t kept = table != nullptr ? std::min(count, CDPCOrvak::kMaxStaticDefects) : 0;
  static_cast<void>(dpc->StaticDefectsTableSet(table, kept));
  return count - kept;
}

// What the phase-detection processor corrects for on this frame: the lens shift and the focus
// distance of the lens position at the sensor's angle to gravity.
struct sPdpCorrections {
  int16_t lensX = 0;
  int16_t lensY = 0;
  int16_t distance = 0;
};

sPdpCorrections PdpCorrectionsOf(const PDAF::Sensor& sensor, const sMetaData& m) {
  sPdpCorrections c;
  // The angle between the optical axis and gravity; without a reading there is no distance.
  bool haveAngle = false;
  int16_t angle = 0;
  if (const CMotionService* motion = CMotionService::instance; motion != nullptr) {
    _sVector3d g{};
    // A reading that is not a number comes from the other processor as such: no reading.
    if (motion->GetGravityByTs(0, &g, false) == 0 && std::isfinite(g.z)) {
      const float z = std::clamp(g.z, -1.0f, 1.0f);
      angle = static_cast<int16_t>(std::floor(std::acos(z) * 180.0f / 3.14159f + 0.5f));
      haveAngle = true;
    }
  }
  CLensService* lens = m.channel < kLensCameras ? CLensService::instance : nullptr;
  if (lens == nullptr) {
    return c;
  }
  const sPdpLensWindow window = PdpLensWindowOf(m);
  const sPdpLensOffsets offsets = PdpLensOffsetsOf(m);
  c.lensX = offsets.x;
  c.lensY = offsets.y;
  int16_t focus = m.ae.focusPosition;
  float average = 0.0f;
  if (lens->GetAvgZPos(window.start, window.end, m.channel, &average) == 0 &&
      std::isfinite(average)) {
    focus = static_cast<int16_t>(std::lround(std::clamp(average, -32768.0f, 32767.0f)));
  }
  const int model = PDAF::FocusDistanceModel::ForApsMode(lens->GetApsRunMode(m.channel));
  if (haveAngle && model >= 0) {
    c.distance = sensor.descr->focusModel.distance[model].PositionToDistance(angle, focus);
  }
  return c;
}

// A raw scaler's crop in full-sensor pixels: the read-out window's origin, then the sensor crop,
// its margin and the scaler's own crop, in binned pixels.
struct sSensorWindow {
  int32_t x, y, w, h;
};
sSensorWindow SensorWindowOf(const PDAF::Sensor& sensor, const sMetaData& m,
                             const sCIspRect& crop) {
  const sMetaStatsGen12Inputs& in = m.statsGen12;
  return {sensor.window.x + sensor.binX * (m.pdaf.sensorCrop[0] + in.cropOffset[0] +
                                           static_cast<int32_t>(crop.x)),
          sensor.window.y + sensor.binY * (m.pdaf.sensorCrop[1] + in.cropOffset[1] +
                                           static_cast<int32_t>(crop.y)),
          sensor.binX * static_cast<int32_t>(crop.width),
          sensor.binY * static_cast<int32_t>(crop.height)};
}

}  // namespace

sPdpLensWindow PdpLensWindowOf(const sMetaData& m) {
  // The first row's integration, ending at the frame's time stamp.
  const uint64_t end = m.timestamp;
  const uint64_t span = uint64_t{m.ae.exposureTimeUs} * kTicksPerMicrosecond;
  return {end > span ? end - span : 0, end};
}

sPdpLensOffsets PdpLensOffsetsOf(const sMetaData& m) {
  CLensService* lens = m.channel < kLensCameras ? CLensService::instance : nullptr;
  if (lens == nullptr) {
    return {};
  }
  // The lens over the exposure, or the newest sample the service holds.
  const sPdpLensWindow window = PdpLensWindowOf(m);
  float x = 0.0f;
  float y = 0.0f;
  static_cast<void>(lens->GetAvgXYPos(m.channel, window.start, window.end, x, y));
  if (const uint64_t held = lens->GetLenXYCount(m.channel); held != 0) {
    _sLenPositionXY sample{};
    if (lens->GetLenXYByIndex(m.channel, held - 1, &sample) == 0) {
      x = sample.x;
      y = sample.y;
    }
  }
  return {PdpLensOffset(x), PdpLensOffset(y)};
}

PDAF::Sensor PdafSensorOf(const sAlgoControlChDescr& d) {
  PDAF::Sensor sensor{};
  static_assert(sizeof sensor == sizeof d.params.pdafSensor);
  std::memcpy(&sensor, d.params.pdafSensor, sizeof sensor);
  return sensor;
}

int CAlgoControlWexa::PDPSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  const sWexaFrame& f = Frame();
  sMetaData* m = f.meta;
  if (d == nullptr || w == nullptr || m == nullptr) {
    return -1;
  }
  // The crops of the last frame's phase-detection input go; this frame's are written afresh.
  std::memset(m->afeProc.pdpCrop, 0, sizeof m->afeProc.pdpCrop);
  bool enable = d->params.rawPdpEn != 0;
  uint8_t special = 0;
  uint8_t pdpOff = 0;
  if (m->frameKind == kMetaFrameKindReprocess &&
      f.hostMetaSections.Read(kWexaGeometrySection, kWexaHostProcessedByte, &special, 1) ==
          eHostMetaAccess::kDone &&
      special == 1) {
    static_cast<void>(f.hostMetaSections.Read(kRawSection, kPdpOffByte, &pdpOff, 1));
    enable = enable && pdpOff == 0;
  }
  const sWexaRawState& raw = w->stats.raw;
  const unsigned scalers = RawScalerCount(channel);
  const PDAF::Sensor sensor = PdafSensorOf(*d);
  if (m->pdpParams == 0 && enable && sensor.descr != nullptr) {
    PdpGenerate(channel, sensor);
    return 0;
  }
  if (m->pdpParams == 0 || !enable) {
    // Neither the frame's configuration nor a sensor to generate one from: out of the path.
    for (unsigned i = 0; i < scalers; ++i) {
      if (w->rscl[i] != nullptr) {
        w->rscl[i]->PDPBypass(true);
      }
    }
    return 0;
  }
  const auto& config = *reinterpret_cast<const PDAF::ISP::PDP*>(m->pdpParams);
  const bool fixedOrigin = f.flowKind == kAlgoControlFlowStill;
  const sMetaStatsGen12Inputs& in = m->statsGen12;
  for (unsigned i = 0; i < scalers; ++i) {
    CISPRawScaleDrvWexa* rscl = w->rscl[i];
    if (rscl == nullptr) {
      continue;
    }
    const sCIspRect& crop = raw.mergeCrop[i];
    if (!HasArea(crop)) {
      rscl->PDPBypass(true);
      continue;
    }
    // The readout's origin in the scaler's crop: less the sensor crop, its margin and the crop.
    const int32_t dx = fixedOrigin ? 0
                                   : int32_t{m->ae.frameRect[0]} - m->pdaf.sensorCrop[0] -
                                         int32_t{in.cropOffset[0]} - static_cast<int32_t>(crop.x);
    const int32_t dy = fixedOrigin ? 0
                                   : int32_t{m->ae.frameRect[1]} - m->pdaf.sensorCrop[1] -
                                         int32_t{in.cropOffset[1]} - static_cast<int32_t>(crop.y);
    rscl->PDPSetParams(config, dx, dy);
    rscl->PDPSetBlackLevel(static_cast<int16_t>(m->blackLevel16));
    rscl->PDPBypass(false);
  }
  return 0;
}

void CAlgoControlWexa::GetFPCInfo(const sAFEProcMetaData& afe, unsigned pixelType, unsigned cropX,
                                  unsigned cropY,
                                  sCIspMetaDataSharedFocusPixelDescriptor& descriptor) const {
  descriptor = {};
  if (afe.dataSource == 0) {
    return;
  }
  descriptor.present = 1;
  descriptor.source = afe.dataSource;
  PDAF::ISP::OutputDescriptor output;
  std::memcpy(&output, afe.outputDescriptor, sizeof output);
  // Two pixels a site (the 2x1 patterns) make the host's second kind of lattice.
  const uint32_t kind = pixelType == 2 || pixelType == 4 ? 1 : 0;
  for (unsigned k = 0; k < std::size(descriptor.entry); ++k) {
    const PDAF::ISP::OutputDescriptor::Entry& lattice = output.entries[k];
    if (lattice.countX == 0 || lattice.countY == 0) {
      continue;
    }
    sCIspMetaDataSharedFocusPixelDescriptor::sEntry& e = descriptor.entry[descriptor.count++];
    e.kind = kind;
    e.pattern = lattice.type < PDAF::kFocusPixelTypes ? lattice.type + 1u : 0;
    e.x = static_cast<uint16_t>(cropX + lattice.x);
    e.y = static_cast<uint16_t>(cropY + lattice.y);
    e.value[0] = lattice.stepX;
    e.value[1] = lattice.stepY;
    e.width = lattice.countX;
    e.height = lattice.countY;
  }
}

void CAlgoControlWexa::PdpGenerate(uint64_t channel, const PDAF::Sensor& sensor) {
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  const sWexaFrame& f = Frame();
  sMetaData* m = f.meta;
  const sWexaRawState& raw = w->stats.raw;
  const sPdpCorrections corrections = PdpCorrectionsOf(sensor, *m);
  for (unsigned i = 0; i < RawScalerCount(channel); ++i) {
    CISPRawScaleDrvWexa* rscl = w->rscl[i];
    if (rscl == nullptr) {
      continue;
    }
    const sCIspRect& crop = raw.mergeCrop[i];
    if (!HasArea(crop)) {
      rscl->PDPBypass(true);  // its crop stays cleared
      continue;
    }
    const sSensorWindow window = SensorWindowOf(sensor, *m, crop);
    PDAF::ISP::PDP::Input input{};
    input.x = window.x;
    input.y = window.y;
    input.w = window.w;
    input.h = window.h;
    input.binX = sensor.binX;
    input.binY = sensor.binY;
    input.black = static_cast<int16_t>(m->blackLevel16);
    input.lensX = corrections.lensX;
    input.lensY = corrections.lensY;
    input.distance = corrections.distance;
    input.enable = 1;
    input.distanceCorrection = 1;
    input.lensCorrection = 1;
    PDAF::ISP::PDP& record = w->pdpRecord[i];
    record.Gen(sensor, input);
    rscl->PDPSetParams(record, 0, 0);
    rscl->PDPBypass(false);
    // Where on the sensor this processor reads: the phase-detection filter takes it as the
    // statistics window of the frame's focus engine.
    m->afeProc.pdpCrop[i] = {
        static_cast<uint32_t>(std::max(window.x, 0)), static_cast<uint32_t>(std::max(window.y, 0)),
        static_cast<uint32_t>(std::max(window.w, 0)), static_cast<uint32_t>(std::max(window.h, 0))};
    if (i == 0) {
      // The host's focus-pixel descriptor, when its buffer has the section.
      sCIspMetaDataSharedFocusPixelDescriptor pixels;
      GetFPCInfo(m->afeProc, static_cast<unsigned>(sensor.descr->pattern), crop.x, crop.y, pixels);
      static_cast<void>(f.hostMetaSections.Write(kFocusPixelSection, 0, &pixels, sizeof pixels));
    }
  }
}

int CAlgoControlWexa::PDCSetup(uint64_t channel, sEntry*) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  const sWexaFrame& f = Frame();
  const sMetaData* m = f.meta;
  if (d == nullptr || w == nullptr || m == nullptr) {
    return -1;
  }
  sWexaRawState& raw = w->stats.raw;
  auto runFilter = [&](const sDpcCaptureValues& capture, unsigned table) {
    const uint32_t dropped =
        DpcFilterRun(channel, capture, StoredDefects(*d, table), StoredDefectCount(*d, table));
    if (dropped != 0) {
      VRM_ERROR("ch=%zu defect filter: %u static defects beyond its list left out\n",
                static_cast<size_t>(channel), dropped);
    }
  };
  for (unsigned i = 0; i < 2; ++i) {
    raw.staticDpcLoaded[i] = 0;
    raw.dynamicDpcEnabled[i] = 0;
  }
  if (m->raw.pathWord == 1 && w->rscl[1] != nullptr) {
    w->rscl[1]->PDCBypass(true);
  }
  const unsigned scalers = RawScalerCount(channel);
  const bool staticDpc = d->DPCEn != 0;
  if (m->frameKind == kMetaFrameKindReprocess) {
    // A frame the host reprocesses: its raw section switches the correction.
    uint8_t special = 0;
    uint8_t off = 0;
    uint8_t on = 0;
    const bool geometry = f.hostMetaSections.Read(kWexaGeometrySection, kWexaHostProcessedByte,
                                                  &special, 1) == eHostMetaAccess::kDone;
    static_cast<void>(f.hostMetaSections.Read(kRawSection, kPdcOffByte, &off, 1));
    static_cast<void>(f.hostMetaSections.Read(kRawSection, kPdcOnByte, &on, 1));
    const bool hostOff = geometry && special == 1 && off != 0;
    const bool bypass = hostOff ? true : on == 0;
    for (unsigned i = 0; i < scalers; ++i) {
      if (w->rscl[i] != nullptr) {
        w->rscl[i]->PDCBypass(bypass);
      }
    }
    if (!bypass) {
      runFilter(HostCaptureValues(f.hostMetaSections, *m), 0);
    }
    if (staticDpc) {
      PrepareStaticDPCBuffer(channel, m, f.extra);
    }
    PdcGenerate(channel);
    return 0;
  }
  const bool reprocess = f.flowKind == kAlgoControlFlowOwnParameters;
  if (reprocess) {
    // A still reprocessed with its own parameters: the still's stored table.
    runFilter(FrameCaptureValues(*m), 1);
  } else if (staticDpc && f.flowKind == kAlgoControlFlowStill) {
    runFilter(FrameCaptureValues(*m), 0);
  }
  for (unsigned i = 0; i < scalers; ++i) {
    CISPRawScaleDrvWexa* rscl = w->rscl[i];
    if (rscl == nullptr) {
      continue;
    }
    rscl->PDCBypass(reprocess ? false : !staticDpc);
    if (staticDpc) {
      rscl->DynamicDPCOutputConfig(true, kDynamicDpcBytes);
      bool ready = true;
      if (CPipelineDecimationService* decimation = CPipelineDecimationService::instance) {
        float rate = 0;
        int unused = 0;
        ready = decimation->IsSlotReadyToRun(kDynamicDpcSlot, static_cast<uint32_t>(channel),
                                             m->frameCount, rate, unused, 0.0F);
      }
      raw.dynamicDpcEnabled[i] = ready && f.flowKind != kAlgoControlFlowStill ? 1 : 0;
    }
  }
  if (staticDpc) {
    PrepareStaticDPCBuffer(channel, m, f.extra);
  }
  PdcGenerate(channel);
  return 0;
}

void CAlgoControlWexa::PdcGenerate(uint64_t channel) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  const sMetaData* m = Frame().meta;
  if (d == nullptr || w == nullptr || m == nullptr || w->rscl[0] == nullptr) {
    return;
  }
  // What raw scaler 0 was given so far this frame: the generated phase-detection processor, and
  // whether the defect correction is out of the path.
  const bool pdcWasBypassed = w->rscl[0]->IsPDCBypass();
  const bool pdpOn = !w->rscl[0]->IsPDPBypass();
  const PDAF::Sensor sensor = PdafSensorOf(*d);
  const bool correct = d->params.focusPixelEn[0] != 0;
  const bool output = d->params.focusPixelEn[1] != 0;
  const bool generate =
      pdpOn && m->pdpParams == 0 && sensor.descr != nullptr && (correct || output);

  PDAF::ISP::PDC::Input input{};
  if (generate) {
    // The camera's noise model where it has values, the frame's gains, its black level.
    uint32_t* words[3] = {&input.noise0, &input.noise1, &input.noise2};
    const CNoiseModel* noise = m->channel < kLensCameras ? CNoiseModel::instance : nullptr;
    const sSensorNoiseModel* model =
        noise != nullptr ? &noise->SensorNoiseModelGet(m->channel)->primary : nullptr;
    for (unsigned k = 0; k < 3; ++k) {
      const uint32_t value = model != nullptr ? model->words[3 - k] : 0;
      *words[k] = value != 0 ? value : kPdcNoiseDefaults[k];
    }
    input.binX = sensor.binX;
    input.binY = sensor.binY;
    input.mode = m->pdaf.rawMode;
    input.level = kPdcLevel;
    input.levelGain = kPdcLevelGain;
    // The frame's gains as its exposure section reports them: the sensor's analogue and digital
    // gains, and the ISP's digital gain as the third, so that the noise follows their product.
    const auto gain = [&f = Frame()](size_t at) {
      uint16_t value = 0;
      static_cast<void>(f.hostMetaSections.Read(kWexaExposureSection, at, &value, sizeof value));
      return value != 0 ? value : kUnitGain88;
    };
    input.gainA = gain(offsetof(sCIspMetaDataSharedAE, analogGain));
    input.gainB = gain(offsetof(sCIspMetaDataSharedAE, sensorDigitalGain));
    input.gainC = gain(offsetof(sCIspMetaDataSharedAE, totalDigitalGain));
    input.gainRed = input.gainGreen = input.gainBlue = kPdcUnitColourGain;
    input.black = static_cast<int16_t>(m->blackLevel16);
    input.fpxEnable = correct ? 1 : 0;
    input.fpcEnable = correct ? 1 : 0;
    input.fpcOutput = output ? 1 : 0;
  }
  // Both scalers, whatever the second-raw-scaler switch: a scaler out of the path is bypassed.
  for (unsigned i = 0; i < kWexaRawScalers; ++i) {
    CISPRawScaleDrvWexa* rscl = w->rscl[i];
    if (rscl == nullptr) {
      continue;
    }
    PDAF::ISP::PDC& record = w->pdcRecord[i];
    // The processor's window that the phase-detection set-up left, already on the sensor.
    const sAFEWindow& window = m->afeProc.pdpCrop[i];
    if (generate && window.width != 0 && window.height != 0) {
      input.x = static_cast<int32_t>(window.x);
      input.y = static_cast<int32_t>(window.y);
      input.w = static_cast<int32_t>(window.width);
      input.h = static_cast<int32_t>(window.height);
      record.Gen(sensor, input);
      rscl->PDCSetFP(record);
      if (pdcWasBypassed) {
        rscl->DPCDisable();  // the stage runs for the focus pixels alone
      }
      rscl->PDCBypass(false);
    } else {
      record.GenBypass();
      rscl->PDCSetConfigFP(record);
    }
  }
}

void CAlgoControlWexa::StreamStopParamReset(uint64_t channel) {
  CAlgoControl::StreamStopParamReset(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (w == nullptr) {
    return;
  }
  // A table stays with its scaler from frame to frame while the window holds; the stop ends that.
  for (unsigned i = 0; i < 2; ++i) {
    if (w->staticDefect[i] != nullptr) {
      w->staticDefect[i]->Release();
      w->staticDefect[i] = nullptr;
    }
    w->stats.raw.staticDpcWindow[i] = {};
    w->stats.raw.staticDpcLoaded[i] = 0;
    w->stats.raw.staticDpcCount[i] = 0;
  }
}

void CAlgoControlWexa::PrepareStaticDPCBuffer(uint64_t channel, const sMetaData* m,
                                              const sFrameExtraInfo* extra) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  sAlgoControlWexaCh* w = WexaChannelGet(channel);
  if (d == nullptr || w == nullptr || m == nullptr) {
    return;
  }
  sWexaRawState& raw = w->stats.raw;
  const bool dual = w->secondRawScaler != 0;
  const sMetaStatsGen12Inputs& in = m->statsGen12;
  // The sensor's defect list as the host stored it for the frame's kind.
  const unsigned list = extra != nullptr && extra->flowKind != kAlgoControlFlowVideo ? 1 : 0;
  const uint32_t* defects = reinterpret_cast<const uint32_t*>(d->dpcTable[list]);
  const size_t count = d->dpcTable[list] != nullptr ? d->dpcTableSize[list] / 4 : 0;
  for (unsigned i = 0; i < 2; ++i) {
    if (i == 1 && !dual) {
      break;
    }
    CISPRawScaleDrvWexa* rscl = w->rscl[i];
    if (rscl == nullptr) {
      continue;
    }
    // The part of the sensor the scaler sees.
    sCIspRect window = {static_cast<uint32_t>(m->pdaf.sensorCrop[0]) + in.cropOffset[0],
                        static_cast<uint32_t>(m->pdaf.sensorCrop[1]) + in.cropOffset[1],
                        static_cast<uint32_t>(m->pdaf.sensorCrop[2]),
                        static_cast<uint32_t>(m->pdaf.sensorCrop[3])};
    if (dual) {
      window = raw.mergeCrop[i];
    }
    // The same window as last time: the table stands.
    if (w->staticDefect[i] != nullptr &&
        std::memcmp(&window, &raw.staticDpcWindow[i], sizeof window) == 0) {
      raw.staticDpcLoaded[i] = 1;
      continue;
    }
    raw.staticDpcWindow[i] = window;
    if (count == 0) {
      rscl->DPCInputStaticTableConfig(0);
      raw.staticDpcCount[i] = 0;
      continue;
    }
    // A fresh buffer from the controller's pool.
    if (w->staticDefect[i] != nullptr) {
      w->staticDefect[i]->Release();
      w->staticDefect[i] = nullptr;
    }
    vrm::CBufferPool* pool = Pool(PoolIndexGet(channel, 0, CALGOCONTROL_POOL_STATIC_DPC));
    vrm::CBuffer* buffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
    if (buffer == nullptr || buffer->PlaneCount() == 0) {
      if (DbgLevel() > 9) {
        VRM_REPORT("ALGO ERR: ", "Static DPC buffer unavailable\n");
      }
      if (buffer != nullptr) {
        buffer->Release();
      }
      rscl->DPCInputStaticTableConfig(0);
      raw.staticDpcCount[i] = 0;
      continue;
    }
    w->staticDefect[i] = buffer;
    // Cut to the window, or as it stands for a reprocessed frame or the whole sensor.
    const std::span<const uint32_t> sensorList{defects, count};
    const std::span<uint32_t> out{buffer->Data<uint32_t>(), buffer->Size() / 4};
    const bool asIs = (extra != nullptr && extra->flowKind == kAlgoControlFlowOwnParameters) ||
                      (window.x == 0 && window.y == 0 && !dual);
    const sStaticDefectTable table =
        asIs ? CopyStaticDefects(sensorList, out) : CropStaticDefects(sensorList, window, out);
    if (table.dropped != 0) {
      VRM_ERROR("ch=%zu static defect list: %u defects beyond the table's room left out\n",
                static_cast<size_t>(channel), table.dropped);
    }
    // Handed to the scaler.
    if (table.count != 0) {
      raw.staticDpcLoaded[i] = 1;
      buffer->WriteBackRequest();
      buffer->WriteBack();
    }
    buffer->PayloadSet(table.count * 4);
    rscl->DPCInputStaticTableConfig(table.count * 4);
    raw.staticDpcCount[i] = table.count;
  }
}

}  // namespace irisk
