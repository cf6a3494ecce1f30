// The IMX590 driver against the SMBus controller on the simulator's model of its master block, with
// the simulator's model of the sensor (and its module memory) on the bus and the LPDP receiver's
// model mapped. The driver's one-per-system state is reset before each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "irisk/abi/tof_records.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/sensors/CImageSensorIMX590.h"
#include "sim/devices/receivers/lpdp_receiver.h"
#include "sim/devices/tof_sensor/imx590.h"
#include "vrm/core/CRoot.h"
#include "vrm/port/kernel.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

class Imx590OnTheModel : public SmbOnTheModel {
 protected:
  explicit Imx590OnTheModel(sim::Imx590::Revision revision = sim::Imx590::Revision::kEs3,
                            vrm::sRigOptions options = {})
      : SmbOnTheModel(std::move(options)), model_(machine_.clock, "Imx590", revision) {
    CImageSensorIMX590::DriverStateReset();
    master_.Attach(sim::Imx590::kAddress, model_);
    master_.Attach(sim::Imx590::kModuleMemoryAddress, model_.module_memory());
    lpdp_.Map(machine_.bus);
    channel_.connectivity.AUX = -1;
    channel_.connectivity.hsOutputLevel = 300;
    channel_.connectivity.lpdpLink = 0;
    CSystemConfigurator::vcList = &channel_;
    CSystemConfigurator::totVCs = 1;
  }
  ~Imx590OnTheModel() override {
    delete sensor_;
    CSystemConfigurator::vcList = nullptr;
    CSystemConfigurator::totVCs = 0;
  }

  /// A driver made directly, powered, with its log of making it taken.
  CImageSensorIMX590* Make() {
    sensor_ = new CImageSensorIMX590("Tof", vrm::CRoot::Instance(), smb_, nullptr, 0);
    sensor_->PowerOn();
    vrm::CNativeRig::LogTake();
    return sensor_;
  }
  /// The writes that reached the sensor since the last call, as {register, value}.
  std::vector<sim::Imx590::Write> Writes() {
    const auto& all = model_.writes();
    std::vector<sim::Imx590::Write> news(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return news;
  }
  /// The value last written to `reg` among `writes`, or -1.
  static int Last(const std::vector<sim::Imx590::Write>& writes, uint16_t reg) {
    int value = -1;
    for (const auto& write : writes) {
      if (write.reg == reg) {
        value = write.value;
      }
    }
    return value;
  }
  static size_t Count(const std::vector<sim::Imx590::Write>& writes, uint16_t first,
                      uint16_t last) {
    size_t count = 0;
    for (const auto& write : writes) {
      count += write.reg >= first && write.reg <= last;
    }
    return count;
  }

  /// A bank image whose spots pass validation: spot X by column, Y by row, in the middle of their
  /// ranges and spaced as the sensor needs; the rest of the image counts up from `seed`.
  static sCIspTofBankConfig ValidBank(uint8_t seed = 1) {
    sCIspTofBankConfig bank;
    auto* bytes = reinterpret_cast<uint8_t*>(&bank);
    for (size_t i = 0; i < sizeof bank; ++i) {
      bytes[i] = static_cast<uint8_t>(seed + 3 * i);
    }
    for (uint32_t a = 0; a < 144; ++a) {
      bank.spCfg.spx[a] = static_cast<uint8_t>(14 * (a % 12 / 2) + 20);
      bank.spCfg.spy[a] = static_cast<uint8_t>(9 * (a / 12) + 30);
    }
    bank.spCfg.bytePair[0] = 12;
    bank.spCfg.bytePair[1] = 99;
    return bank;
  }
  static sCIspTofBankCommandParams Params(uint8_t bank, uint8_t source = 4, bool verify = false) {
    sCIspTofBankCommandParams params = {};
    params.bank = bank;
    params.further[0] = source;
    params.further[1] = verify ? 1 : 0;
    return params;
  }

  sVirtualChannel channel_{};  // the camera's wiring, channel 0
  sim::Imx590 model_;
  sim::LpdpReceiver lpdp_{machine_.clock};
  CImageSensorIMX590* sensor_ = nullptr;
  size_t seen_ = 0;
};

}  // namespace irisk
