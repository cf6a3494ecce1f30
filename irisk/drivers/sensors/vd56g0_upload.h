// The boot sequence that a host uploads to a VD56G0 or VD56G2, converted into the three register
// lists that the boot sends: clock configuration, certificate and patch. Each section's last
// write is the boot command that closes it; a section that lacks it gets it appended, and a clock
// or certificate section without writes becomes that command alone. A patch section without
// writes stays empty.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CSecureBootUpload.h"

namespace irisk::vd56g0_upload {

/// The boot commands that close the three sections.
inline constexpr uint8_t kSectionEnd[CSecureBootUpload::kSections] = {0x04, 0x08, 0x10};

/// Checks and converts the upload, with the closing commands addressed to `bootRegister`.
CSecureBootUpload::eResult Load(CSecureBootUpload& upload, const void* blob, uint32_t size,
                                uint16_t bootRegister);

}  // namespace irisk::vd56g0_upload
