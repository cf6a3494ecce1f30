// The Harro camera PMUs' GPIO drivers, one class per board family: each keeps its own singleton,
// through which the board's GPIO map reaches its rows, and replaces the Harro driver's reset,
// one-time configuration and de-initialisation with the board's sequence of map rows.

#pragma once

#include "irisk/drivers/board/CGPIODrivers.h"

namespace irisk {

#define IRISK_HARRO_PMU_CLASS(Class)                                      \
  class Class : public CGPIODriverHarro {                                 \
   public:                                                                \
    static inline Class* instance = nullptr;                              \
    static CGPIODriver* Instance() { return instance; }                   \
                                                                          \
    Class(const char* name, vrm::CObject* parent, CSpmiController* spmi); \
    ~Class() override;                                                    \
                                                                          \
    int Reset(bool alreadyOn) override;                                   \
    int Init() override;                                                  \
    int DeInitialize() override;                                          \
  };

/// Kq8x, SPMI bus 0.
IRISK_HARRO_PMU_CLASS(CGPIODriverHarroPMU1)
/// Kq8x, SPMI bus 1.
IRISK_HARRO_PMU_CLASS(CGPIODriverHarroPMU2)
/// Wq218 and the boards without a class of their own, bus 0.
IRISK_HARRO_PMU_CLASS(CGPIODriverHarroPMU)
/// Yq759, bus 0.
IRISK_HARRO_PMU_CLASS(CGPIODriverHarroPMUYq759)
/// Vq57x, bus 0.
IRISK_HARRO_PMU_CLASS(CGPIODriverHarroPMUVq57x)

#undef IRISK_HARRO_PMU_CLASS

}  // namespace irisk
