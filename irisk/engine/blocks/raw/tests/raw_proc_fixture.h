// A raw-processing driver over a register shadow, with the coefficient calculator, a noise model
// and a tuning service whose sensor answers the RNF and FSCL settings the test sets.

#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/blocks/raw/CISPRawProcDrvWexa.h"
#include "irisk/engine/tests/register_image_fixture.h"
#include "irisk/records/coefficients/AlgoMiscWexa.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/CTuningParamService.h"

namespace irisk {

// Supplies the raw-processing tests with a driver and the services it looks up. The fixture
// registers a tuning object for its sensor, loads a noise model and publishes the calculator
// through a global pointer, all before a test can call NewDriver. The tuning tables are public
// members, so a test can edit them between driver calls.
class CTestTuning : public CSensorTuningParam {
 public:
  using CSensorTuningParam::CSensorTuningParam;
  uint32_t IDGet() const override { return 0x248; }
  const sTuningTable* RNFSettings() override { return &rnf; }
  const sTuningTable* FSCLSetting(uint32_t, uint16_t) override { return &fscl; }
  // Copies the raw bits into the first four bytes of the table; 65536 is 1.0 in 16.16 fixed point.
  void SigmaSet(uint32_t q16) { std::memcpy(rnf.reserved, &q16, 4); }
  sTuningTable rnf{};
  sTuningTable fscl{};
};

class RawProc : public RegisterImage {
 public:
  static constexpr uint32_t kSensor = 0x248;

  RawProc() {
    AlgoMisc::mpInstance = &calculator_;
    tuning_.SigmaSet(65536);
    service_.TuningParamRegister(0, &tuning_);
    const sSensorNoiseModel model = {{0, 65536, 32768, 65536}};
    noise_.SensorNoiseModelSet(0, kSensor, &model, 0, false);
  }
  ~RawProc() override {
    // Drivers go first, while the services and the global calculator still exist.
    drivers_.clear();
    // tuning_ is destroyed before service_, which must not keep a pointer to it.
    service_.TuningParamUnregister(0);
    AlgoMisc::mpInstance = nullptr;
  }

  // The fixture owns the driver; the reference stays valid when the vector grows.
  CISPRawProcDrvWexa& NewDriver(CIspHWRegConfigWexa& image) {
    drivers_.push_back(std::make_unique<CISPRawProcDrvWexa>("RawProcDrv0", nullptr, &image));
    return *drivers_.back();
  }

 protected:
  AlgoMiscWexa calculator_;
  CTuningParamService service_{"Tuning", nullptr};
  CTestTuning tuning_{"SensorTuning", nullptr};
  CNoiseModel noise_{"Noise", nullptr, 6};
  std::vector<std::unique_ptr<CISPRawProcDrvWexa>> drivers_;
};

}  // namespace irisk
