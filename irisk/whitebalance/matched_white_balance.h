// What a camera of a group takes from the master's matched entry for it: the white point, the
// gains and the matrix, into the frame's metadata. Shared by the white-balance filter, which
// applies the master's result, and the frame history, which applies a kept entry.
#pragma once

#include "irisk/records/awb_metadata.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {

/// The entry into the frame's matched white point; the gains the frame applies are the
/// normalised ones when the frame asks for them, else the calibrated ones. The matched-gain byte
/// is the caller's.
void ApplyMatchedEntry(sMetaData* meta, const sSlaveCameraAWBParam& entry);

}  // namespace irisk
