// The distortion configurations of a channel: the derived configuration from the camera's static
// distortion, the ultra-wide camera's reload from its sensor's calibration, and the two geometry
// queries of the host (the valid output rectangle and the largest correction strength), which the
// back-end scaler driver answers from the channel's configuration.
#include <cstring>

#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"
#include "irisk/records/distortion_records.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The channel of the ultra-wide camera, whose configuration its sensor's calibration reloads.
constexpr uint64_t kUltraWideChannel = 4;
/// The largest correction strength that a channel without a distortion configuration reports.
constexpr float kDefaultMaxGdcStrength = 0.6f;

/// The driver's geometry record of a host query.
template <typename Config>
sGdcMetaInfo QueryMetaOf(const Config& c) {
  sGdcMetaInfo meta = {};
  meta.cropX = c.cropX;
  meta.cropY = c.cropY;
  meta.cropW = c.cropW;
  meta.cropH = c.cropH;
  meta.winX = c.winX;
  meta.winY = c.winY;
  meta.winW = c.winW;
  meta.winH = c.winH;
  meta.outW = c.outW;
  meta.outH = c.outH;
  meta.sensorW = c.sensorW;
  meta.sensorH = c.sensorH;
  meta.binShiftX = c.binShiftX;
  meta.binShiftY = c.binShiftY;
  // The input image is the window with its margins on both sides.
  meta.inW = static_cast<uint32_t>(c.winW + 2 * static_cast<int64_t>(c.winX));
  meta.inH = static_cast<uint32_t>(c.winH + 2 * static_cast<int64_t>(c.winY));
  return meta;
}

}  // namespace

int CAlgoControlWexa::GetGDCConfig(uint64_t channel, sGdcCfg* cfg, bool flag) {
  CDistMultiDrv* multi = DistMultiDrvGet();
  if (multi == nullptr || cfg == nullptr) {
    return 0;
  }
  sDistStatic source = {};
  if (GetDistortionStaticByCam(multi, wexa::DistCamOfChannel(channel), &source, flag) != 0) {
    // Printed whatever the debug level: a channel without its lens's distortion is worth seeing.
    vrm::CLogger::Print("%s: %s: Distortion static unavailable on ch %zu\n", Name(), "GetGDCConfig",
                        static_cast<size_t>(channel));
    return 0;
  }
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  const bool ultraWide = d != nullptr && d->tuningValue[0] != 0;
  wexa::GdcCfgFromStatic(source, ultraWide, cfg);
  return 1;
}

void CAlgoControlWexa::SetSWideDistCalFromSensor(CImageSensor* sensor) {
  if (sensor == nullptr) {
    vrm::CLogger::Print("%s: %s: SWIDE sensor handle missing!\n", Name(),
                        "SetSWideDistCalFromSensor");
    return;
  }
  sAlgoControlWexaCh* ch = WexaChannelGet(kUltraWideChannel);
  if (ch == nullptr) {
    return;
  }
  sDistortionCalData calibration = {};
  if (sensor->DistCalDataGet(&calibration) != 0) {
    // A sensor without a calibration fills nothing: the channel keeps the configuration that its
    // lens's static distortion gave it rather than one of zeros.
    VRM_ERROR("%s: sensor %s has no distortion calibration\n", "SetSWideDistCalFromSensor",
              sensor->Name());
    return;
  }
  ch->lensConstant = wexa::GdcCfgFromCalibration(calibration, &ch->gdcBase);
  GetGDCConfig(kUltraWideChannel, &ch->gdcDerived, true);
}

int CAlgoControlWexa::CmdMaxGDCStrengthGet(void* block) {
  auto& c = BlockOf<sAlgoControlMaxGDCCmd>(block);
  const sAlgoControlChDescr& d = BlockDescriptor(block);
  sGdcMetaInfo meta = QueryMetaOf(c.config);
  sGdcCfg config = {};
  if (GetGDCConfig(d.channel, &config, false) == 0 || d.besDrv == nullptr) {
    VRM_WARNING("ch=%ld, no GDC config available!", static_cast<long>(d.channel));
    c.strength = kDefaultMaxGdcStrength;
    return 0;
  }
  float strength = kDefaultMaxGdcStrength;
  d.besDrv->GetMaxGDCStrength(&config, &meta, &strength);
  // The front camera takes any strength, whatever the input's shape.
  c.strength = d.channel == 2 ? 1.0f : strength;
  return 0;
}

int CAlgoControlWexa::CmdBESOutputValidRectGet(void* block) {
  auto& c = BlockOf<sAlgoControlValidRectCmd>(block);
  const sAlgoControlChDescr& d = BlockDescriptor(block);
  sGdcMetaInfo meta = QueryMetaOf(c.config);
  sGdcCfg config = {};
  if (GetGDCConfig(d.channel, &config, false) == 0 || d.besDrv == nullptr) {
    VRM_WARNING("ch=%ld, no GDC config available!", static_cast<long>(d.channel));
    c.rect = {0, 0, c.config.outW, c.config.outH};
    return 0;
  }
  config.strength = c.config.strength;
  GDCHeader header = {};
  GDCTable table = {};
  d.besDrv->GetM3GDCParamters(&config, &meta, &header, &table, 1);
  c.rect = {meta.validX, meta.validY, meta.validW, meta.validH};
  return 0;
}

}  // namespace irisk
