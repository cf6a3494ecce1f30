// The tuning-parameter service's lookups.

#include <gtest/gtest.h>

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

// Checks that tuning parameters registered by channel are found by sensor ID, with the default as
// the fallback; the subclass exists to give each object an ID.
class CTuning final : public CSensorTuningParam {
 public:
  explicit CTuning(uint32_t id) : CSensorTuningParam("tuning", nullptr) { tuningId_ = id; }
};

TEST(TuningParamService, FindsTheLowestChannelOfASensorElseTheDefault) {
  vrm::CNativeRig rig;
  CTuningParamService service("tuning", nullptr);
  EXPECT_EQ(CTuningParamService::instance, &service);
  CTuning a(0x248), b(0x248), c(0x586), fallback(0);
  EXPECT_EQ(service.TuningParamsByID(0x248), nullptr);
  // Channel 4 is registered before channel 2, so the answer a below proves that the lowest channel
  // wins and not the first registered.
  service.TuningParamRegister(4, &b);
  service.TuningParamRegister(2, &a);
  service.TuningParamRegister(0, &c);
  EXPECT_EQ(service.TuningParamsByID(0x248), &a);
  EXPECT_EQ(service.TuningParamsByID(0x586), &c);
  EXPECT_EQ(service.TuningParamsByID(0x999), nullptr);
  service.DefaultTuningParamRegister(&fallback);
  EXPECT_EQ(service.TuningParamsByID(0x999), &fallback);
  // With channel 2 gone, channel 4 answers for the same sensor.
  service.TuningParamUnregister(2);
  EXPECT_EQ(service.TuningParamsByID(0x248), &b);
}

}  // namespace
}  // namespace irisk
