// Calibration records that the image writer encodes from the bench's lens, read back by the
// module's parser and handed to a driver on the same chip model and plant: the driver takes the
// records, and the positions it reports are where the lens stands.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusAD5843.h"
#include "irisk/drivers/actuators/CAutoFocusAD5844.h"
#include "irisk/drivers/actuators/CAutoFocusROHM64293.h"
#include "irisk/drivers/actuators/CAutoFocusROHM64305.h"
#include "irisk/drivers/actuators/tests/delta_model_bench.h"
#include "irisk/drivers/actuators/tests/sectioned_records.h"
#include "irisk/drivers/actuators/tests/voice_coil_bench.h"

namespace irisk {
namespace {

struct sDeltaChip {
  const char* name;
  const sim::StabiliserChip::Kind* kind;
  uint8_t module;  // a wide module's code, which the sensor sets in the focus record
  CDeviceDriverPeripheral* (*probe)(CSMBusController*, const char*, vrm::CObject*, const void*,
                                    uint32_t);
};

void PrintTo(const sDeltaChip& chip, std::ostream* out) { *out << chip.name; }

class WriterRecords : public DeltaModelOnTheModel,
                      public ::testing::WithParamInterface<sDeltaChip> {
 protected:
  WriterRecords() : DeltaModelOnTheModel(*GetParam().kind, GetParam().module, GetParam().probe) {}

  /// The writer's records of `fixture`, with the module code that the sensor sets.
  void Records(const std::string& fixture, sApsCalData* aps, sOisCalData* ois) {
    ASSERT_NO_FATAL_FAILURE(FocusRecord(fixture, aps, ois));
    aps->cameraModule = GetParam().module;
  }
};

// A wide module of project 44 in the sectioned layout: its stabilisation block (whose reader
// divides the project's gain out of the stored sensitivities) and its focus block's difference
// model. The stabiliser's position is the lens's wherever the focus coil holds it: the module's
// Hall sensors see nothing of that coil's field, and the record says so.
TEST_P(WriterRecords, TheSectionedRecordsOfTheLensAreTakenAndReportThePlantsPositions) {
  if (!testing::HaveWriter()) {
    GTEST_SKIP() << "no python3";
  }
  sApsCalData aps{};
  sOisCalData ois{};
  ASSERT_NO_FATAL_FAILURE(Records("wide-sectioned", &aps, &ois));
  ASSERT_NE(Attach(GetParam().probe), nullptr);
  ASSERT_EQ(device_->OisCalibrationDataSet(&ois), 0);
  device_->APSCalibrationDataSet(&aps);
  device_->Standby(false);
  device_->UpdateZGravity(1.0f, false);
  for (const int16_t code : {int16_t{0}, int16_t{150}, int16_t{350}}) {
    device_->ApsSetRawActuatorValue(code);
    Settle();
    SCOPED_TRACE(code);
    StabilisationRoundTrip();
  }
  EstimateFollowsThePlant();
}

INSTANTIATE_TEST_SUITE_P(DifferenceModelChips, WriterRecords,
                         ::testing::Values(sDeltaChip{"AD5843", &sim::StabiliserChip::kAd5843, 0x19,
                                                      CAutoFocusAD5843::IsAttached},
                                           sDeltaChip{"AD5844", &sim::StabiliserChip::kAd5844, 0x17,
                                                      CAutoFocusAD5844::IsAttached}),
                         [](const ::testing::TestParamInfo<sDeltaChip>& info) {
                           return std::string(info.param.name);
                         });

class WriterRecordROHM : public VoiceCoilOnTheModel {
 protected:
  ~WriterRecordROHM() override {
    delete device_;
    device_ = nullptr;
    if (chip_ != nullptr && chip_->kind().hall_address != 0) {
      master_.Detach(chip_->kind().hall_address);
    }
  }
  /// The chip of `kind` with its Hall port, found by `probe` for a module that names `code`, and
  /// given the focus record of the writer's `fixture`.
  void BringUp(const sim::FocusChip::Kind& kind, Probe probe, uint16_t code,
               const std::string& fixture) {
    Place(kind);
    if (kind.hall_address != 0) {
      master_.Attach(kind.hall_address, chip_->hall_port());
    }
    sApsCalData cal{};
    ASSERT_NO_FATAL_FAILURE(FocusRecord(fixture, &cal));
    ASSERT_NE(Attach(probe, code), nullptr);
    device_->APSCalibrationDataSet(&cal);
  }
};

// The ROHM64305's module in the sectioned layout: the focus block's difference model of the lens,
// and the height the driver reports from its Hall pair over temperature and the travel.
TEST_F(WriterRecordROHM, TheROHM64305TakesTheSectionedRecordAndReportsThePlantsPosition) {
  if (!testing::HaveWriter()) {
    GTEST_SKIP() << "no python3";
  }
  ASSERT_NO_FATAL_FAILURE(BringUp(sim::FocusChip::kRohm64305, CAutoFocusROHM64305::IsAttached,
                                  CAutoFocusVoiceCoil::kAnyActuator, "rohm-sectioned"));
  device_->Reset();
  device_->Standby(false);
  HallHeightFollowsThePlant({1024, 1150, 1300, 1500, 1700});
}

// The ROHM64293's module likewise: the open-loop move's reported height, face up, is the lens's.
TEST_F(WriterRecordROHM, TheROHM64293TakesTheSectionedRecordAndReportsThePlantsPosition) {
  if (!testing::HaveWriter()) {
    GTEST_SKIP() << "no python3";
  }
  ASSERT_NO_FATAL_FAILURE(BringUp(sim::FocusChip::kRohm64293, CAutoFocusROHM64293::IsAttached, 0x47,
                                  "rohm64293-sectioned"));
  device_->Standby(false);
  device_->UpdateZGravity(1.0f, false);
  OpenLoopMovesReportThePlant();
}

}  // namespace
}  // namespace irisk
