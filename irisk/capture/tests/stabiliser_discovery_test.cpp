// A camera's stabilisation actuator found as discovery finds it: the board's probe list walked on
// the focus bus, with the simulator's three-axis chips on the SMBus master's model.

#include <gmock/gmock.h>

#include <memory>

#include "irisk/bases/COisDevice.h"
#include "irisk/capture/capture_devices.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "sim/devices/lens/lens_plant.h"
#include "sim/devices/lens/stabiliser_chip.h"
#include "vrm/core/CRoot.h"

namespace irisk {
namespace {

class StabiliserDiscovery : public SmbOnTheModel {
 protected:
  sim::StabiliserChip& Place(const sim::StabiliserChip::Kind& kind) {
    chips_.push_back(std::make_unique<sim::StabiliserChip>(machine_.clock, kind, plant_));
    sim::StabiliserChip& chip = *chips_.back();
    master_.Attach(chip.address(), chip.i2c());
    master_.Attach(chip.stream_address(), chip.stream());
    return chip;
  }
  void RemoveAll() {
    for (const auto& chip : chips_) {
      master_.Detach(chip->address());
      master_.Detach(chip->stream_address());
    }
    chips_.clear();
  }
  ~StabiliserDiscovery() override { RemoveAll(); }
  /// The stabilisation device that the probe list finds, or 0 for none.
  uint64_t Found() {
    std::unique_ptr<CDeviceDriverPeripheral> found(
        OisActuatorFind(smb_, "Ois", vrm::CRoot::Instance(), &info_, 0, 0));
    return found != nullptr ? found->IDGet() : 0;
  }

  sim::LensPlant plant_{machine_.clock};
  std::vector<std::unique_ptr<sim::StabiliserChip>> chips_;
  sCImageSensorInfo info_{};
};

TEST_F(StabiliserDiscovery, TheProbeListFindsEachChipAndTheAD5844First) {
  const uint32_t errors = smb_->CounterGet();
  EXPECT_EQ(Found(), 0u);
  EXPECT_EQ(smb_->CounterGet(), errors) << "absent chips are no bus errors";
  struct Row {
    const sim::StabiliserChip::Kind& kind;
    uint64_t id;
  };
  for (const Row& row :
       {Row{sim::StabiliserChip::kAd5844, 0x5844}, Row{sim::StabiliserChip::kAd5843, 0x5843},
        Row{sim::StabiliserChip::kAd5842, 0x5842}, Row{sim::StabiliserChip::kAd5841, 0x5841},
        Row{sim::StabiliserChip::kAd5840, 0x5840}}) {
    Place(row.kind);
    EXPECT_EQ(Found(), row.id);
    EXPECT_EQ(smb_->CounterGet(), errors) << "the probes before the chip's count no error";
    RemoveAll();
  }
  // A module with chips at both ports answers with the earlier of the list.
  Place(sim::StabiliserChip::kAd5840);
  Place(sim::StabiliserChip::kAd5842);
  EXPECT_EQ(Found(), 0x5842u);
  Place(sim::StabiliserChip::kAd5844);
  EXPECT_EQ(Found(), 0x5844u);
  // The AD5843 goes before the AD5842, whose identity it does not take at the shared port.
  RemoveAll();
  Place(sim::StabiliserChip::kAd5842);
  Place(sim::StabiliserChip::kAd5843);
  EXPECT_EQ(Found(), 0x5843u);
}

}  // namespace
}  // namespace irisk
