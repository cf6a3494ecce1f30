// The 32-bit tag of an engine job, which the flow gives each sub-job it submits and the engine
// hands back with the job's completion.
#pragma once

#include "base/bits.h"

namespace irisk::job_tag {

inline constexpr base::Field kFlow{.shift = 28, .width = 4};
inline constexpr base::Field kChannel{.shift = 24, .width = 4};
inline constexpr base::Field kSequence{.shift = 8, .width = 16};  // the low 16 bits of the number
inline constexpr base::Field kPass{.shift = 4, .width = 4};
// A job's further sub-jobs take the tag plus 1 and plus 2, which changes this field: a sub-job's
// tag can equal the tag of a later step of the same frame.
inline constexpr base::Field kStep{.shift = 0, .width = 4};

}  // namespace irisk::job_tag
