// The whole-image parser as a section parser sees it: a module's build information, an override
// section the test may fill, and the focus peak limits of a colour-and-focus section.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserBase.h"

namespace irisk::testing {

class CSectionOwner : public CNVMParserBase {
 public:
  CSectionOwner() : CNVMParserBase("IMX614NVMV2", nullptr, nullptr, 0) {}
  uint16_t GetBuildInfoCameraProject() override { return project; }
  uint8_t GetBuildInfoProjectVersion() override { return version; }
  uint8_t GetBuildInfoCameraBuild() override { return build; }
  uint8_t GetBuildInfoConfigNumber() override { return config; }
  uint8_t GetBuildInfoActuator() override { return actuator; }
  uint32_t GetBuildInfoPPPYWW() override { return serial[0]; }
  uint32_t GetBuildInfoDSSSS() override { return serial[1]; }
  uint32_t GetBuildInfoEEEERX() override { return serial[2]; }
  /// With `overrides`, the values 1 to 4 and bit 0 of the result set.
  int GetColorCalOverride(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) override {
    if (!overrides) {
      return 0;
    }
    *a = 1;
    *b = 2;
    *c = 3;
    *d = 4;
    return 1;
  }
  int GetAFPeakLimits(uint16_t* a, uint16_t* b, uint16_t* c) override {
    *a = peaks[0];
    *b = peaks[1];
    *c = peaks[2];
    return 0;
  }
  int GetD50HermitDefecList(uint8_t*) override { return 0; }
  int GetDarkHermitDefecList(uint8_t*) override { return 0; }
  int ParseSyscfgData(const void*, uint32_t) override { return 0; }
  int ParseFdrData(const void*, uint32_t) override { return 0; }
  int ParseNVMData(uint32_t) override { return 0; }
  int ParseFdrSyscfgData(const void*, uint32_t, uint32_t) override { return 0; }

  uint16_t project = 0;
  uint8_t version = 32;
  uint8_t build = 0x30;
  uint8_t config = 2;
  uint8_t actuator = 6;
  uint32_t serial[3] = {};
  bool overrides = false;
  uint16_t peaks[3] = {1100, 1200, 1300};
};

}  // namespace irisk::testing
