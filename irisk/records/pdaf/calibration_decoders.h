// The module calibration decoders, one per sensor descriptor: each turns a module's gain block and
// crosstalk block into the fixed tables of a `SensorUnit`. They are reached through
// `SensorUnit::Decode`, which picks one by the descriptor's id and checks the block sizes against
// the fewest bytes each format reads (below). Also the preset that writes a VD56G0 module's
// calibration straight into a phase-detection processor register image.
#pragma once

#include <cstdint>

#include "irisk/records/pdaf/sensor_unit.h"

namespace irisk::PDAF {

namespace ISP {
struct PDP;
}

struct SensorDescr;

using UnitDecoder = void (*)(const SensorDescr& descr, const uint8_t* gainData, uint32_t gainSize,
                             const uint8_t* xtalkData, uint32_t xtalkSize, SensorUnit& unit);

/// The bytes that each module format reads from its two blocks.
struct CalibrationBlockSizes {
  uint32_t gain;
  uint32_t xtalk;
};
/// Those of the decoder of `id` (0 ... 8); {0, 0} for another id.
CalibrationBlockSizes CalibrationBlockSizesOf(int32_t id);

void DecodeUnit_IG_IMX343_1x1HVC(const SensorDescr&, const uint8_t*, uint32_t, const uint8_t*,
                                 uint32_t, SensorUnit&);
void DecodeUnit_RQ_IMX353_2x1HHC(const SensorDescr&, const uint8_t*, uint32_t, const uint8_t*,
                                 uint32_t, SensorUnit&);
void DecodeUnit_QH_VD56G0_1x1HV(const SensorDescr&, const uint8_t*, uint32_t, const uint8_t*,
                                uint32_t, SensorUnit&);
void DecodeUnit_YF_IMX403_1x1HVD(const SensorDescr&, const uint8_t*, uint32_t, const uint8_t*,
                                 uint32_t, SensorUnit&);
void DecodeUnit_YF_IMX403_1x1HVD_ROT180(const SensorDescr&, const uint8_t*, uint32_t,
                                        const uint8_t*, uint32_t, SensorUnit&);
void DecodeUnit_EQ_IMX405_2x1HHC(const SensorDescr&, const uint8_t*, uint32_t, const uint8_t*,
                                 uint32_t, SensorUnit&);
void DecodeUnit_RQ_IMX353_2x1HHC_Ulve(const SensorDescr&, const uint8_t*, uint32_t, const uint8_t*,
                                      uint32_t, SensorUnit&);
void DecodeUnit_UX_IMX503_1x1HVD(const SensorDescr&, const uint8_t*, uint32_t, const uint8_t*,
                                 uint32_t, SensorUnit&);
void DecodeUnit_EK_IMX714_2x1HVC(const SensorDescr&, const uint8_t*, uint32_t, const uint8_t*,
                                 uint32_t, SensorUnit&);

/// The nine decoders in sensor-id order.
extern const UnitDecoder kUnitDecoders[9];

/// Fills `pdp` from a VD56G0 module's calibration: `gainData` (384 bytes) and `xtalkData` (72
/// bytes), `variant` 0 or 1 (any other leaves only the header), `work` at least 64 entries.
void GetPDPPreset_QH_VD56G0_1x1HV(const uint8_t* gainData, uint32_t gainSize,
                                  const uint8_t* xtalkData, uint32_t xtalkSize, uint32_t variant,
                                  int16_t* work, ISP::PDP* pdp);

}  // namespace irisk::PDAF
