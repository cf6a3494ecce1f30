// The generation-12 CSI-2 receiver: a D-PHY and link-reset area at the driver's register base,
// and a receiver-controller area chosen by the instance (0 or 1). Both receivers share one
// interrupt line.
//
// The D-PHY's internal registers are reached only through its test interface (two control words
// that clock a code and a data byte in). There is no lock: all but the handler run on the capture
// filter's task.

#pragma once

#include <cstdint>

#include "irisk/drivers/frontend/CMipiCsi2.h"

namespace irisk {

namespace csi2_wexa {
// The D-PHY area.
inline constexpr base::Register32 kVersion{0x00};
inline constexpr base::Register32 kLaneCount{0x04};  // bits 0-1: lanes less one
inline constexpr base::Register32 kShutdown{0x08};   // bit 0: 1 runs the PHY
inline constexpr base::Register32 kDphyReset{0x0C};  // 1 releases
inline constexpr base::Register32 kReceiverReset{0x10};
inline constexpr base::Register32 kPhyState{0x14};
inline constexpr base::Register32 kErrorStatus1{0x20};  // reading clears
inline constexpr base::Register32 kErrorStatus2{0x24};
inline constexpr base::Register32 kErrorMask1{0x28};
inline constexpr base::Register32 kErrorMask2{0x2C};
inline constexpr base::Register32 kTestControl0{0x30};  // bit 0 test clear, bit 1 test clock
inline constexpr base::Register32 kTestControl1{0x34};  // bit 16 test enable, bits 0-7 data in
inline constexpr base::Field kLaneCountCode{.shift = 0, .width = 2};
inline constexpr uint32_t kTestClear = base::Bit(0);
inline constexpr uint32_t kTestClock = base::Bit(1);
inline constexpr uint32_t kTestEnable = base::Bit(16);

// The receiver-controller area.
inline constexpr base::Register32 kEnable{0x00};
inline constexpr base::Register32 kInterruptStatus{0x0C};  // write 1 to clear
inline constexpr base::Register32 kInterruptEnable{0x10};
inline constexpr base::Register32 kErrorStatus{0x1C};  // write the read value back to clear
inline constexpr base::Register32 kInterruptCommit{0x20};
inline constexpr base::Register32 kFormat{0x28};
inline constexpr base::Register32 kFrameSize{0x30};
inline constexpr base::Register32 kFormatField1{0x64};
inline constexpr base::Register32 kFormatField2{0x68};
inline constexpr base::Register32 kFormatField3{0x6C};
inline constexpr base::Field kFormatCode{.shift = 0, .width = 8};
inline constexpr uint32_t kFormatReset = base::Bit(16);
inline constexpr uint32_t kReceiverEnable = base::Bit(0);
inline constexpr uint32_t kEnabledSources = 0xF401;
inline constexpr uint32_t kErrorMask1All = 0x1FFFFFFF;
inline constexpr uint32_t kErrorMask2All = 0xFFFF;
/// The controller error bits that ErrorCheck counts.
inline constexpr uint32_t kCountedErrors = 0xF817;

// Interrupt status bits.
inline constexpr uint32_t kFrameEvent = base::Bit(0);
inline constexpr uint32_t kErrorEvent = base::Bit(10);
/// Controller error bits that make an error event count.
inline constexpr uint32_t kCountedEventErrors = base::Bit(5) | base::Bit(6);
}  // namespace csi2_wexa

class CMipiCsi2_Wexa : public CMipiCsi2 {
 public:
  static constexpr uint64_t kDphyArea0 = 0x2'2BAF'4000;
  static constexpr uint64_t kDphyArea1 = 0x2'2BAF'4400;
  static constexpr uint64_t kDphyStride = 0x400;
  static constexpr uint64_t kControllerArea = 0x2'2BAF'8000;
  static constexpr uint64_t kControllerStride = 0x2000;
  static constexpr int kInterrupt = 22;  // both receivers
  /// An instance whose D-PHY area is neither of the two known ones.
  static constexpr uint8_t kNoInstance = 0xFF;

  /// A D-PHY area other than the two known ones is reported, and the receiver then uses the
  /// controller area that it is given.
  CMipiCsi2_Wexa(const char* name, vrm::CObject* parent, uint64_t dphyArea, uint64_t controllerArea,
                 int interrupt);

  int Reset() override;
  void InterruptEnable(eCSI2IntSrc sources) override;
  void InterruptDisable(eCSI2IntSrc sources) override;
  void ClearAllInt() override;
  void AnalogControl(uint16_t, uint16_t) override {}
  /// Formats without a code of their own are sent as code 0.
  void DataFormatSet(eFEPixelFormat format) override;
  void DataLaneCountSet(eCSO2LaneCnt lanes) override;
  /// Keeps 14 bits of each value.
  void ResolSet(uint32_t first, uint32_t second) override;
  void ShadowRegistersUpdate() override {}
  /// `rate` is the lane rate in bit/s, which picks the D-PHY's frequency band; the flag and the
  /// setting mean nothing to this receiver.
  void DphyControl(bool on, eCSO2LaneCnt lanes, uint8_t setting, uint32_t rate) override;
  void DphyPolarityControlData(uint32_t lanes) override;
  void DphyPolarityControlClock(bool invert) override;
  void OnOff(bool on) override;
  uint32_t VersionGet() override;
  void AllRegRecover() override {}
  int ErrorRecover() override { return 0; }
  void ErrorReport() override;
  /// Clears the controller's error status; 1, and one more in the counter, when it held an error.
  int ErrorCheck() override;

  uint8_t Instance() const { return instance_; }

  /// The band code of the D-PHY for a lane rate in bit/s.
  static uint8_t BandCode(uint32_t rate);

  /// Runs in interrupt context.
  static int ISR(void* object);

 private:
  /// The instance's controller area; for a receiver of unknown instance, the one it was given.
  base::RegisterBlock Controller() const;
  void DphyTestWrite(uint16_t code, uint8_t data);

  uint64_t dphyArea_;
  uint64_t controllerArea_;
  uint8_t instance_ = kNoInstance;
};

}  // namespace irisk
