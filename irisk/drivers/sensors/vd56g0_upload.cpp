// The conversion of an uploaded VD56G0 or VD56G2 boot sequence.

#include "irisk/drivers/sensors/vd56g0_upload.h"

namespace irisk::vd56g0_upload {
namespace {

constexpr uint32_t kPatchSection = 2;

void SectionFinish(void* context, uint32_t section, CSecureBootUpload::CSectionEditor& editor) {
  const uint16_t reg = *static_cast<const uint16_t*>(context);
  if (editor.Count() == 0) {
    if (section != kPatchSection) {
      editor.Append(reg, kSectionEnd[section]);
    }
    return;
  }
  if (!editor.LastIs(reg)) {
    editor.Append(reg, kSectionEnd[section]);
  }
}

}  // namespace

CSecureBootUpload::eResult Load(CSecureBootUpload& upload, const void* blob, uint32_t size,
                                uint16_t bootRegister) {
  return upload.Load(blob, size, CSecureBootUpload::kSections, SectionFinish, &bootRegister);
}

}  // namespace irisk::vd56g0_upload
