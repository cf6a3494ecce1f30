// The fixed work areas of the line fitting and the epipolar fitting: eight blocks of shared
// memory, taken once when the depth filter is made and returned when it goes, so that neither
// fitting allocates while it runs. No lock: the two fittings serve camera pairs that are never
// processed at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace irisk {

inline constexpr unsigned kGmsWorkAreas = 8;
/// The most samples that either fitting keeps.
inline constexpr unsigned kGmsMaxSamples = 300;
/// Area 0 holds one double a sample; the others two doubles (or one unpacked point) a sample.
inline constexpr size_t kGmsWorkAreaBytes[kGmsWorkAreas] = {2400, 4800, 4800, 4800,
                                                            4800, 4800, 4800, 4800};

/// Takes the eight areas, in order; one that shared memory cannot supply stays null.
void GMSLoopInit();
/// Returns every area that was taken.
void GMSLoopDeInit();
/// Area `n`, or null when it is missing or `n` names none.
void* GMSWorkArea(unsigned n);

}  // namespace irisk
