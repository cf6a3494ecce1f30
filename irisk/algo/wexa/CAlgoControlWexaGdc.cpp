// The distortion configurations of a channel: the derived configuration from the camera's static
// distortion and the ultra-wide camera's reload from its sensor's calibration; the host's two
// geometry queries, which the back-end scaler driver answers from them, are the command set's.
#include <cstring>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/algo/wexa/back_end_math.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/records/distortion_records.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The channel of the ultra-wide camera, whose configuration its sensor's calibration reloads.
constexpr uint64_t kUltraWideChannel = 4;

}  // namespace

CDistMultiDrv* CAlgoControlWexa::DistMultiDrvGet() { return CDistMultiDrv::ms_distMultiDrv; }

int CAlgoControlWexa::GetGDCConfig(uint64_t channel, sGdcCfg* cfg, bool flag) {
  CDistMultiDrv* multi = DistMultiDrvGet();
  if (multi == nullptr || cfg == nullptr) {
    return 0;
  }
  sDistStatic source = {};
  if (GetDistortionStaticByCam(multi, CDistMultiDrv::ChannelToDistCamIdx(channel), &source, flag) !=
      0) {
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

}  // namespace irisk
