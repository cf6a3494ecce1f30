#include "irisk/drivers/nvm/CNVMParserBase.h"

#include <cstdio>
#include <cstring>

#include "vrm/log/CLogger.h"

namespace irisk {

CNVMParserBase::CNVMParserBase(const char* name, vrm::CObject* parent, const void* data,
                               uint32_t size)
    : vrm::CObject(name, parent),
      pNVM(static_cast<const uint8_t*>(data)),
      nvmSize(data == nullptr ? 0 : size) {}

void CNVMParserBase::Info() const {
  InfoPrint("\n");
  InfoPrint("CNVMParserBase\n");
  vrm::CLogger::Print("  pNVM    %p\n", static_cast<const void*>(pNVM));
  InfoPrint("\n");
}

int CNVMParserBase::GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid) {
  if (revision != nullptr) {
    *revision = 0;
  }
  if (valid != nullptr) {
    *valid = 0;
  }
  if (coeffs != nullptr) {
    std::memset(coeffs, 0, sizeof(*coeffs));
  }
  return revision != nullptr && coeffs != nullptr && valid != nullptr ? 0 : 1;
}

void CNVMParserBase::CStyleByteMapDump(vrm::Outputter outputter, const void* data, int length,
                                       const char* label) {
  constexpr int kPerLine = 16;
  constexpr size_t kLineSize = 80;
  if (label != nullptr) {
    outputter("\n%s[%d] = {\n", label, length);
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  char line[kLineSize];
  size_t used = 0;
  line[0] = '\0';
  for (int i = 0; bytes != nullptr && i < length; ++i) {
    // Five characters an entry, sixteen to a line: the line buffer always has room.
    used += static_cast<size_t>(std::snprintf(line + used, kLineSize - used, " %02x,", bytes[i]));
    if ((i + 1) % kPerLine == 0) {
      outputter("%s\n", line);
      used = 0;
      line[0] = '\0';
    }
  }
  if (used != 0) {
    outputter("%s\n", line);
  }
  if (label != nullptr) {
    outputter("};\n");
  }
}

}  // namespace irisk
