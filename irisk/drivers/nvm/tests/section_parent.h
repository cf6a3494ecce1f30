// A whole-image parser for the section parsers' tests: it reports the build information, peak
// limits and colour override that a test sets, and holds an image of the test's own bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserBase.h"

namespace irisk::testing {

class CSectionParent : public CNVMParserBase {
 public:
  explicit CSectionParent(const std::vector<uint8_t>& image = std::vector<uint8_t>(16))
      : CNVMParserBase("NVMTest", nullptr, image.data(), static_cast<uint32_t>(image.size())),
        bytes(image) {
    pNVM = bytes.data();
  }

  uint16_t GetBuildInfoCameraProject() override { return project; }
  uint8_t GetBuildInfoProjectVersion() override { return version; }
  uint8_t GetBuildInfoIntegratorPlantCode() override { return plant; }
  uint8_t GetBuildInfoCameraBuild() override { return build; }
  uint8_t GetBuildInfoConfigNumber() override { return config; }
  uint8_t GetBuildInfoActuator() override { return actuator; }
  uint32_t GetBuildInfoPPPYWW() override { return pppyww; }
  uint32_t GetBuildInfoDSSSS() override { return dssss; }
  uint32_t GetBuildInfoEEEERX() override { return eeeerx; }
  int GetAFPeakLimits(uint16_t* a, uint16_t* b, uint16_t* c) override {
    if (!hasPeaks) {
      return 1;
    }
    *a = peaks[0];
    *b = peaks[1];
    *c = peaks[2];
    return 0;
  }
  int GetColorCalOverride(uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) override {
    if (!hasOverride) {
      return 0;
    }
    *a = override[0];
    *b = override[1];
    *c = override[2];
    *d = override[3];
    return 1;
  }

  int GetD50HermitDefecList(uint8_t*) override { return 1; }
  int GetDarkHermitDefecList(uint8_t*) override { return 1; }
  int ParseSyscfgData(const void*, uint32_t) override { return 0; }
  int ParseFdrData(const void*, uint32_t) override { return 0; }
  int ParseNVMData(uint32_t) override { return 0; }
  int ParseFdrSyscfgData(const void*, uint32_t, uint32_t) override { return 0; }

  uint16_t project = 0;
  uint8_t version = 0;
  uint8_t plant = 0;
  uint8_t build = 0;
  uint8_t config = 0;
  uint8_t actuator = 0;
  uint32_t pppyww = 0, dssss = 0, eeeerx = 0;
  bool hasPeaks = false;
  uint16_t peaks[3] = {};
  bool hasOverride = false;
  uint16_t override[4] = {};

 private:
  std::vector<uint8_t> bytes;
};

/// Little-endian fields placed into a test's sub-block.
inline void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}
/// A 24-bit calibration float given as its three bytes (mantissa low, mantissa high, sign and
/// exponent biased by 63).
inline void PutF24(std::vector<uint8_t>& b, size_t at, uint8_t m0, uint8_t m1, uint8_t e) {
  b[at] = m0;
  b[at + 1] = m1;
  b[at + 2] = e;
}

}  // namespace irisk::testing
