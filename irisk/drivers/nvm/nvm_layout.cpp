#include "irisk/drivers/nvm/nvm_layout.h"

namespace irisk {
namespace {

constexpr sNvmLayout kLayoutOneToThree = {
    .serialNumber = {0, 30},
    .colorCal = {31, 18},
    .lscCal = {49, 477},
    .displayAls = {526, 32},
    .dpc = {558, 465},
    .cilCal = {0, 0},
};
constexpr sNvmLayout kLayoutFour = {
    .serialNumber = {0, 30},
    .colorCal = {31, 18},
    .lscCal = {49, 477},
    .displayAls = {526, 128},
    .dpc = {654, 369},
    .cilCal = {0, 0},
};
constexpr sNvmLayout kLayoutCil = {
    .serialNumber = {0, 30},
    .colorCal = {0, 0},
    .lscCal = {0, 0},
    .displayAls = {0, 0},
    .dpc = {0, 0},
    .cilCal = {31, 18},
};

}  // namespace

uint8_t DetermineNVMFormat(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length == 0) {
    return kNvmFormatUnknown;
  }
  switch (bytes[0]) {
    case 0x00:
    case 0xFF:
      return kNvmFormatBlank;
    case 1:
    case 2:
    case 3:
    case 4:
    case kNvmFormatCil:
      return bytes[0];
    default:
      return kNvmFormatUnknown;
  }
}

const sNvmLayout* NvmLayoutGet(uint8_t format) {
  switch (format) {
    case 1:
    case 2:
    case 3:
      return &kLayoutOneToThree;
    case 4:
      return &kLayoutFour;
    case kNvmFormatCil:
      return &kLayoutCil;
    default:
      return nullptr;
  }
}

}  // namespace irisk
