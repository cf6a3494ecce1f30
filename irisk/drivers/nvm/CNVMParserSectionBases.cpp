#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

#include "vrm/log/CLogger.h"

namespace irisk {

void NVMColourRatios(base::ByteView section, uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) {
  constexpr uint32_t kRatioAt[4] = {4, 8, 2, 6};  // in the order of the outputs
  constexpr unsigned kRatioShift = 3;
  uint16_t* const outputs[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    if (outputs[i] != nullptr) {
      *outputs[i] = static_cast<uint16_t>(section.U16(kRatioAt[i]) << kRatioShift);
    }
  }
}

bool CNVMParserSectionBase::SpecialFnDataAsked(uint64_t a, uint64_t b, uint64_t c,
                                               uint64_t d) const {
  if (a != 0 || b != 0 || c != 0) {
    return false;
  }
  if (d == 0) {
    InfoPrint("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFn");
    InfoPrint("    [0] [0] [0] [0]: Print help\n");
    InfoPrint("    [0] [0] [0] [1]: Print calibration data\n");
  }
  return d == 1;
}

void CNVMParserAPSComCalBase::Info() const {
  InfoPrint("\n");
  InfoPrint("  pAPSCommonCal       %p / %3d\n", static_cast<const void*>(pSectionData),
            pSectionData != nullptr ? int{pSectionData[0]} : -1);
}

void CNVMParserAPSComCalBase::PrintCreated(const char* className, const void* data) {
  vrm::CLogger::Print("%s pAPSCommonCal = %p version = 0x%x\n", className, data,
                      unsigned{*static_cast<const uint8_t*>(data)});
}

}  // namespace irisk
