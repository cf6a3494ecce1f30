// Taking a projector calibration data file from the host. The record is used in place, through the
// host buffer's shared view; this only decides whether the file is one and says so.
#pragma once

#include <cstddef>

#include "irisk/abi/depth_calibration.h"

namespace irisk {

/// The file as a calibration record when it is exactly one record long, with a line naming its
/// version, identifier and hardware type; otherwise null, and an error at `debugLevel` 10 or more.
/// The record stays writable: the colour correction and an accepted fitting rewrite it in place.
sCIspCmdChDrusaCalibration* DrusaCalibrationAccept(void* file, size_t length, int debugLevel);

}  // namespace irisk
