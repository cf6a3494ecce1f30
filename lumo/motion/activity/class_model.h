// The Gaussian class model of the activity classifier: nine classes in a space of eight
// dimensions projected from the 25 window features. The numbers are data, compiled into the image
// from a table that a host tool fits (see the tool's own notes for what it was fitted on).
#pragma once

#include <cstdint>

#include "lumo/motion/activity/spectra.h"

namespace lumo::motion::activity {

inline constexpr size_t kClasses = 9;
inline constexpr size_t kDimensions = 8;

struct MotionClassModel {
  const float* prior;               // kClasses
  uint32_t types[kClasses];         // activity type codes, in class order
  const float* means;               // kClasses x kDimensions, in the projected space
  const float* inverseCovariances;  // kClasses x kDimensions x kDimensions, symmetric
  float weights[kClasses];          // each class's normalisation
  float projection[kDimensions][kFeatures];
  const float* transitions;  // kClasses x kClasses, or none
};

/// The model of this image.
extern const MotionClassModel kMotionClassModel;

}  // namespace lumo::motion::activity
