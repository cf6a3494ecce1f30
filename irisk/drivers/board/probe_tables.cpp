// The boards' probe tables. Each lists, in order, the drivers whose attach tests it runs; a row
// stands here once its driver is part of the image, so that a table whose drivers are all still
// to come holds only its terminator and finds nothing.

#include "irisk/drivers/board/probe_tables.h"

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/drivers/actuators/CAutoFocusAD5816.h"
#include "irisk/drivers/actuators/CAutoFocusAD582x.h"
#include "irisk/drivers/actuators/CAutoFocusAD5840.h"
#include "irisk/drivers/actuators/CAutoFocusAD5842.h"
#include "irisk/drivers/actuators/CAutoFocusAD5843.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844.h"
#include "irisk/drivers/actuators/CAutoFocusDW97.h"
#include "irisk/drivers/actuators/CAutoFocusROHM.h"
#include "irisk/drivers/actuators/CAutoFocusROHM64290.h"
#include "irisk/drivers/actuators/CAutoFocusROHM64293.h"
#include "irisk/drivers/actuators/CAutoFocusROHM64303.h"
#include "irisk/drivers/actuators/CAutoFocusROHM64305.h"
#include "irisk/drivers/actuators/CAutoFocusSTAMFI.h"
#include "irisk/drivers/actuators/CAutoFocusSX8750.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/nvm/CNVStorageChips.h"
#include "irisk/drivers/sensors/CImageSensorIMX229.h"
#include "irisk/drivers/sensors/CImageSensorIMX248.h"
#include "irisk/drivers/sensors/CImageSensorIMX257.h"
#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "irisk/drivers/sensors/CImageSensorIMX314.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/CImageSensorIMX343A.h"
#include "irisk/drivers/sensors/CImageSensorIMX353.h"
#include "irisk/drivers/sensors/CImageSensorIMX354.h"
#include "irisk/drivers/sensors/CImageSensorIMX356.h"
#include "irisk/drivers/sensors/CImageSensorIMX372.h"
#include "irisk/drivers/sensors/CImageSensorIMX403.h"
#include "irisk/drivers/sensors/CImageSensorIMX405.h"
#include "irisk/drivers/sensors/CImageSensorIMX414.h"
#include "irisk/drivers/sensors/CImageSensorIMX503.h"
#include "irisk/drivers/sensors/CImageSensorIMX505.h"
#include "irisk/drivers/sensors/CImageSensorIMX514.h"
#include "irisk/drivers/sensors/CImageSensorIMX590.h"
#include "irisk/drivers/sensors/CImageSensorIMX614.h"
#include "irisk/drivers/sensors/CImageSensorOV6211.h"
#include "irisk/drivers/sensors/CImageSensorOV7739.h"
#include "irisk/drivers/sensors/CImageSensorOV9762.h"
#include "irisk/drivers/sensors/CImageSensorVD56G0.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX229.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX248.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX303.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX314.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX343.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX353.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX354.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX356.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX372.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX403.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX405.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX414.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX503.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX514.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX590.h"
#include "irisk/drivers/sensors/CSensorTuningParamIMX614.h"
#include "irisk/drivers/sensors/CSensorTuningParamOV6211.h"
#include "irisk/drivers/sensors/CSensorTuningParamOV9762.h"
#include "irisk/drivers/sensors/CSensorTuningParamVD56G0.h"
#include "irisk/drivers/strobes/CStrobeDrobel.h"
#include "irisk/drivers/strobes/CStrobeFenn.h"
#include "irisk/drivers/strobes/CStrobeGosk.h"
#include "irisk/drivers/strobes/CStrobeLM3566.h"
#include "irisk/drivers/strobes/CStrobeLM3567.h"

namespace irisk {

namespace {
constexpr sSensorProbe kSensorEnd = {nullptr, nullptr};
}  // namespace

// IMX343, IMX356, IMX353T, IMX353, IMX354, IMX403, IMX414, IMX514, VD56G0, IMX405, IMX505,
// IMX229, OV9762, IMX248, OV7736, OV7739, IMX257.
const sSensorProbe _sensorArray[] = {
    {CImageSensorIMX343::IsAttached, CSensorTuningParamIMX343::Create},
    {CImageSensorIMX356::IsAttached, CSensorTuningParamIMX356::Create},
    {CImageSensorIMX353T::IsAttached, CSensorTuningParamIMX353::Create},
    {CImageSensorIMX353::IsAttached, CSensorTuningParamIMX353::Create},
    {CImageSensorIMX354::IsAttached, CSensorTuningParamIMX354::Create},
    {CImageSensorIMX403::IsAttached, CSensorTuningParamIMX403::Create},
    {CImageSensorIMX414::IsAttached, CSensorTuningParamIMX414::Create},
    {CImageSensorIMX514::IsAttached, CSensorTuningParamIMX514::Create},
    {CImageSensorVD56G0::IsAttached, CSensorTuningParamVD56G0::Create},
    {CImageSensorIMX405::IsAttached, CSensorTuningParamIMX405::Create},
    {CImageSensorIMX505::IsAttached, CSensorTuningParamIMX505::Create},
    {CImageSensorIMX229::IsAttached, CSensorTuningParamIMX229::Create},
    {CImageSensorOV9762::IsAttached, CSensorTuningParamOV9762::Create},
    {CImageSensorIMX248::IsAttached, CSensorTuningParamIMX248::Create},
    {CImageSensorOV7736::IsAttached, CSensorTuningParam::Create},
    {CImageSensorOV7739::IsAttached, CSensorTuningParam::Create},
    {CImageSensorIMX257::IsAttached, CSensorTuningParam::Create},
    kSensorEnd,
};
const sSensorProbe _sensorArrayKq57Wide[] = {
    {CImageSensorIMX343A::IsAttached, CSensorTuningParamIMX343::Create},
    kSensorEnd,
};
const sSensorProbe _sensorArrayKq57FCAM[] = {
    {CImageSensorIMX354::IsAttached, CSensorTuningParamIMX354::Create},
    kSensorEnd,
};
// IMX503, IMX403.
const sSensorProbe _sensorArrayWq218Wide[] = {
    {CImageSensorIMX503::IsAttached, CSensorTuningParamIMX503::Create},
    {CImageSensorIMX403::IsAttached, CSensorTuningParamIMX403::Create},
    kSensorEnd,
};
// IMX514, IMX414.
const sSensorProbe _sensorArrayWq218Front[] = {
    {CImageSensorIMX514::IsAttached, CSensorTuningParamIMX514::Create},
    {CImageSensorIMX414::IsAttached, CSensorTuningParamIMX414::Create},
    kSensorEnd,
};
const sSensorProbe _sensorArrayWq218SWide[] = {
    {CImageSensorIMX372::IsAttached, CSensorTuningParamIMX372::Create},
    {CImageSensorIMX372X::IsAttached, CSensorTuningParamIMX372::Create},
    kSensorEnd,
};
const sSensorProbe _sensorArrayWq218Cavrel[] = {
    {CImageSensorVD56G0::IsAttached, CSensorTuningParamVD56G0::Create},
    kSensorEnd,
};
// IMX503, IMX403.
const sSensorProbe _sensorArrayKq8xWide[] = {
    {CImageSensorIMX503::IsAttached, CSensorTuningParamIMX503::Create},
    {CImageSensorIMX403::IsAttached, CSensorTuningParamIMX403::Create},
    kSensorEnd,
};
const sSensorProbe _sensorArrayKq8xTele[] = {
    {CImageSensorIMX356A::IsAttached, CSensorTuningParamIMX356::Create},
    kSensorEnd,
};
// IMX514.
const sSensorProbe _sensorArrayKq8xFront[] = {
    {CImageSensorIMX514::IsAttached, CSensorTuningParamIMX514::Create},
    kSensorEnd,
};
const sSensorProbe _sensorArrayEcams[] = {
    {CImageSensorOV6211::IsAttached, CSensorTuningParamOV6211::Create},
    kSensorEnd,
};
const sSensorProbe _sensorArrayKq8xSWide[] = {
    {CImageSensorIMX372::IsAttached, CSensorTuningParamIMX372::Create},
    kSensorEnd,
};
const sSensorProbe _sensorArrayKq8xCavrel[] = {
    {CImageSensorVD56G0::IsAttached, CSensorTuningParamVD56G0::Create},
    kSensorEnd,
};
// IMX590.
const sSensorProbe _sensorArrayKq8xIvek[] = {
    {CImageSensorIMX590::IsAttached, CSensorTuningParamIMX590::Create},
    kSensorEnd,
};
// IMX614.
const sSensorProbe _sensorArrayVq918Front[] = {
    {CImageSensorIMX614::IsAttached, CSensorTuningParamIMX614::Create},
    kSensorEnd,
};
const sSensorProbe _sensorArrayVq57xWide[] = {
    {CImageSensorIMX229::IsAttached, CSensorTuningParamIMX229::Create},
    kSensorEnd,
};
// IMX614.
const sSensorProbe _sensorArrayVq57xFront[] = {
    {CImageSensorIMX614::IsAttached, CSensorTuningParamIMX614::Create},
    kSensorEnd,
};
// IMX303, IMX314.
const sSensorProbe _fakeSensorArray[] = {
    {CImageSensorIMX303::IsFakeAttached, CSensorTuningParamIMX303::Create},
    {CImageSensorIMX314::IsFakeAttached, CSensorTuningParamIMX314::Create},
    kSensorEnd,
};

const DeviceProbe _focusArray[] = {
    CAutoFocusROHM64305::IsAttached,       CAutoFocusROHM64303::IsAttached,
    CAutoFocusROHM64241::IsAttached,       CAutoFocusROHM64742::IsAttached,
    CAutoFocusROHM64290IMX149::IsAttached, CAutoFocusROHM64290OV5690::IsAttached,
    CAutoFocusROHM64293::IsAttached,       CAutoFocusDW9712::IsAttached,
    CAutoFocusAD5823::IsAttached,          CAutoFocusAD5816::IsAttached,
    CAutoFocusAD5816IMX149::IsAttached,    CAutoFocusAD5816OV5690::IsAttached,
    CAutoFocusAD5820::IsAttached,          CAutoFocusDW9717A::IsAttached,
    CAutoFocusDW9718::IsAttached,          CAutoFocusSTAMFI::IsAttached,
    CAutoFocusSX8750::IsAttached,          nullptr,
};
const DeviceProbe _oisArray[] = {CAutoFocusAD5844::IsAttached, CAutoFocusAD5843::IsAttached,
                                 CAutoFocusAD5842::IsAttached, CAutoFocusAD5841::IsAttached,
                                 CAutoFocusAD5840::IsAttached, nullptr};
const DeviceProbe _nvStorageArrayYq514[] = {CNVStorageSN657095::IsAttached, nullptr};
const DeviceProbe _nvStorageArray[] = {
    CNVStorageSN657095::IsAttached,
    CNVStorageON24LS128_256::IsAttached,
    CNVStorageNCP6904C::IsAttached,
    nullptr,
};
const DeviceProbe _nvStorageArrayVq918[] = {CNVStorageNCP6904C::IsAttached, nullptr};

// Fenn, LM3566, Drobel, Display, Gosk, LM3567.
const StrobeProbe _strobeArray[kStrobeProbes + 1] = {
    CStrobeFenn::Probe,
    CStrobeLM3566::Probe,
    CStrobeDrobel::IsAttached,
    CStrobeDisplay::IsAttached,
    CStrobeGosk::IsAttached,
    CStrobeLM3567::Probe,
    nullptr,
};

const DeviceProbe* NVStorageArrayGet(uint32_t board) {
  switch (board) {
    case kBoardVq918:
      return _nvStorageArrayVq918;
    case kBoardYq514:
      return _nvStorageArrayYq514;
    default:
      return _nvStorageArray;
  }
}

uint32_t SensorProbeCount(const sSensorProbe* table) {
  uint32_t count = 0;
  while (table[count].IsAttached != nullptr || table[count].Create != nullptr) {
    ++count;
  }
  return count;
}

uint32_t DeviceProbeCount(const DeviceProbe* table) {
  uint32_t count = 0;
  while (table[count] != nullptr) {
    ++count;
  }
  return count;
}

}  // namespace irisk
