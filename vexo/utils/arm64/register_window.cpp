// In the image, the platform's start-up maps the register window.
#include "platform/ulmex/services.h"
#include "vexo/utils/hardware.h"

namespace vexo {

uintptr_t RegisterWindow() { return vrm::gUlxDevControlVbase; }

}  // namespace vexo
