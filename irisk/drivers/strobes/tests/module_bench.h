// A bench for the depth projector module's drivers on the simulator's module: the emitter and the
// capacitance chip on the ISP's SMBus master, the temperature chip behind a motion link that
// carries its transfers, a sensor strobe that fires the emitter once a frame for kPulseUs, the
// ISP's time code on the kernel's clock with a system configurator that gives its rate, and the
// board's emission log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "irisk/abi/projector_module.h"
#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/frontend/tests/config_drv_double.h"
#include "irisk/drivers/strobes/CJubo.h"
#include "irisk/drivers/strobes/CKelva.h"
#include "rtxc/rtxc.h"
#include "sim/core/clock.h"
#include "sim/devices/buses/chip_bus.h"
#include "sim/devices/emission/emission_log.h"
#include "sim/devices/projector/projector_module.h"
#include "vrm/port/kernel.h"

namespace irisk {

/// The always-on processor's I2C requests, carried to the temperature chip's model.
class CJuboLink final : public CMotionCaptureBase {
 public:
  explicit CJuboLink(sim::Jubo& jubo)
      : CMotionCaptureBase("JuboLink", nullptr, 10, 0), jubo_(jubo) {}
  bool down = false;

  int SendI2CReadMsgToLUMO(uint32_t, uint8_t, uint8_t device, uint16_t reg, uint8_t length,
                           uint8_t* buffer) override {
    if (down || device != projector::jubo::kBusAddress) {
      return -1;
    }
    const std::vector<uint8_t> bytes =
        sim::testing_bus::Read(jubo_, {static_cast<uint8_t>(reg)}, length);
    if (bytes.size() != length) {
      return -1;
    }
    std::copy(bytes.begin(), bytes.end(), buffer);
    return length;
  }
  int SendI2CWriteMsgToLUMO(uint32_t, uint8_t, uint8_t device, uint16_t reg, uint8_t length,
                            uint8_t* buffer) override {
    if (down || device != projector::jubo::kBusAddress) {
      return -1;
    }
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(reg)};
    bytes.insert(bytes.end(), buffer, buffer + length);
    return sim::testing_bus::Write(jubo_, bytes) ? length : -1;
  }
  int SendDrusaCmdToLUMO(uint32_t) override { return -1; }
  int SendDrusaSignalToDoppler(uint32_t, uint32_t, uint32_t) override { return -1; }

 private:
  sim::Jubo& jubo_;
};

/// The ISP's time code on the kernel's clock: six counts a microsecond.
class CBenchTimeCode final : public CConfigDrvDouble {
 public:
  void TimeCodeGet(uint32_t* low, uint32_t* high) const override {
    const uint64_t code = static_cast<uint64_t>(KS_inqtime()) * 6000;
    *low = static_cast<uint32_t>(code);
    *high = static_cast<uint32_t>(code >> 32);
  }
  uint32_t IspTimestampFrequency() override { return 6000000; }
};

class ModuleBench : public SmbOnTheModel {
 protected:
  static constexpr sim::Time kFramePeriod = 33 * sim::kMillisecond;
  static constexpr uint32_t kPulseUs = 1000;
  static constexpr int kFrameMs = 33;

  ModuleBench() {
    {
      // Its own start runs on a scratch register file; it then gives the ISP's time-stamp rate.
      board_testing::CRegisterFile scratch;
      new CBenchTimeCode;  // the configurator takes it
      configurator_ = std::make_unique<CSystemConfigurator>("SysConfigurator", nullptr, false);
    }
    // The configurator's controller of the first SMBus master takes over from the rig's.
    delete smb_;
    smb_ = configurator_->SMBInstanceGet(0);
    smb_->SetSMBRegisters(0, 0);
    vrm::os::TaskDelay(2);
    module_.fenn.emissions = &log_;
    master_.Attach(projector::fenn::kBusAddress, module_.fenn);
    master_.Attach(projector::kelva::kBusAddress, module_.kelva);
    CMotionCaptureBase::pInstance = &link_;
    rise_.StartAt(machine_.clock.Now() + sim::kMillisecond);
  }
  ~ModuleBench() override {
    rise_.Cancel();
    fall_.Cancel();
    CMotionCaptureBase::pInstance = nullptr;
    smb_ = nullptr;  // the configurator's
    configurator_.reset();
  }

  void Wait(int frames) { vrm::os::TaskDelay(frames * kFrameMs); }
  sim::Time Now() const { return machine_.clock.Now(); }

  std::unique_ptr<CSystemConfigurator> configurator_;
  sim::EmissionLog log_{machine_.clock};
  sim::ProjectorModule module_{machine_.clock, "proj"};
  CJuboLink link_{module_.jubo};

 private:
  void Rise() {
    module_.fenn.strobe.Raise();
    fall_.StartAt(machine_.clock.Now() + kPulseUs * sim::kMicrosecond);
    rise_.StartAt(rise_.deadline() + kFramePeriod);
  }
  sim::Timer rise_{machine_.clock, [this] { Rise(); }};
  sim::Timer fall_{machine_.clock, [this] { module_.fenn.strobe.Lower(); }};
};

}  // namespace irisk
