// Natively no platform start-up maps the register window; a test says where it is.
#include "vexo/utils/native/register_window.h"

namespace vexo {

uintptr_t gRegisterWindowForTests = 0;

uintptr_t RegisterWindow() { return gRegisterWindowForTests; }

}  // namespace vexo
