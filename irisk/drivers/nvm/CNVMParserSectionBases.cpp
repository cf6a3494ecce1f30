#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

#include "vrm/log/CLogger.h"

namespace irisk {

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
