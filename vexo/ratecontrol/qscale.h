// Between QPs and quantiser scales. The scale doubles every six QP steps, and bits are about
// inversely proportional to it.
#pragma once

#include <cstdint>

#include "vexo/ratecontrol/records.h"

namespace vexo {

inline constexpr int32_t kQscaleEntries = 64;
inline constexpr int32_t kQscaleIndexOfQp0 = 12;  // the entries below are for 10-bit video

/// 0.85 * 2^((index - 24) / 6), with the index held within the table.
float QscaleAt(int32_t index);

/// Multi-pass control's bounds, and the range that its buckets work in.
inline constexpr float kMinQscale = 0.2125f;
inline constexpr float kMaxQscale = 255;

/// The finest QP and quantiser mode that is no finer than `qscale`, from the measured effect of
/// each pair.
qp_tuple_s TupleFor(float qscale, uint32_t qpBdOffset);

}  // namespace vexo
