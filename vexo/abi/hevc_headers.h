// The HEVC parameter sets and slice header as records. Fields named after a syntax element hold
// that element; the rest is how the firmware hands the finished bytes back.
#pragma once

#include "vexo/abi/hevc_parameter_sets.h"
#include "vexo/abi/hevc_slice_header.h"
#include "vexo/abi/hevc_video_parameter_set.h"
