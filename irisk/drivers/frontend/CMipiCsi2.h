// The interface of a MIPI CSI-2 receiver, which takes an image sensor's serial lanes (one to four
// data lanes on a D-PHY) into the front end, with the behaviour of a simple receiver whose
// registers all lie in one area. The generation-12 receiver overrides nearly all of it.
//
// The interrupt handler counts events in the device-driver counter, which the capture filters
// read and clear as the receiver's error count. There is no lock: all but the handler run on the
// capture filter's task.

#pragma once

#include <cstdint>

#include "base/registers.h"
#include "irisk/bases/CDeviceDriver.h"
#include "irisk/bases/frontend_types.h"

namespace irisk {

/// The number of data lanes less one.
enum eCSO2LaneCnt : uint32_t {
  kCsi2OneLane = 0,
  kCsi2TwoLanes = 1,
  kCsi2ThreeLanes = 2,
  kCsi2FourLanes = 3,
};

/// Interrupt sources as bits of the enable register; 0 means all of them.
enum eCSI2IntSrc : uint32_t {
  kCsi2AllSources = 0,
};

namespace csi2 {
inline constexpr base::Register32 kControl{0x00};
inline constexpr base::Register32 kDphyControl{0x04};
inline constexpr base::Register32 kFormat{0x08};
inline constexpr base::Register32 kInterruptEnable{0x10};
inline constexpr base::Register32 kInterruptStatus{0x14};  // write 1 to clear
inline constexpr base::Register32 kVersion{0x18};
inline constexpr base::Register32 kConfiguration{0x24};
inline constexpr base::Register32 kFrameSize{0x2C};

inline constexpr uint32_t kControlReset = 0x10;  // reads 1 while the reset runs
inline constexpr base::Field kResetBusy{.shift = 4};
inline constexpr uint32_t kShadowUpdate = base::Bit(16);
inline constexpr base::Field kLaneCount{.shift = 0, .width = 2};
inline constexpr base::Field kDataType{.shift = 2, .width = 6};
inline constexpr uint32_t kLaneEnables = 0xF;
/// The bits of the status that an event carries; the top four are not counted.
inline constexpr uint32_t kEventBits = 0x0FFFFFFF;

/// The CSI-2 data types of RAW8 to RAW14.
inline constexpr uint32_t kDataTypeRaw8 = 0x2A;
inline constexpr uint32_t kDataTypeRaw10 = 0x2B;
}  // namespace csi2

class CMipiCsi2 : public CDeviceDriver {
 public:
  /// Runs in interrupt context; the word is the status register's address, cut to 32 bits.
  using Callback = void (*)(void* user, uint32_t word, uint32_t status);

  /// Polls that ErrorRecover makes of each handshake.
  static constexpr uint32_t kRecoverPolls = 65535;

  /// Takes `interrupt` from the interrupt manager and unmasks it.
  CMipiCsi2(const char* name, vrm::CObject* parent, uint64_t registerBase, int interrupt);
  ~CMipiCsi2() override;

  int Reset() override;
  int Standby(bool) override { return 0; }

  /// Replaces the earlier pair.
  virtual void InstallCallback(Callback callback, void* user);
  virtual void InterruptEnable(eCSI2IntSrc sources);
  virtual void InterruptDisable(eCSI2IntSrc sources);
  virtual void ClearAllInt();
  virtual void AnalogControl(uint16_t high, uint16_t low);
  /// Any format but RAW8 to RAW14 is taken as RAW10.
  virtual void DataFormatSet(eFEPixelFormat format);
  virtual void DataLaneCountSet(eCSO2LaneCnt lanes);
  virtual void ResolSet(uint32_t first, uint32_t second);
  virtual void ShadowRegistersUpdate();
  /// `rate` is the generation-12 receiver's; this one ignores it.
  virtual void DphyControl(bool on, eCSO2LaneCnt lanes, uint8_t setting, uint32_t rate);
  virtual void DphyPolarityControlData(uint32_t) {}
  virtual void DphyPolarityControlClock(bool) {}
  virtual void OnOff(bool on);
  virtual uint32_t VersionGet();
  /// Brings the receiver back to what was programmed, after a fault.
  virtual void AllRegRecover();
  /// 0, or 1 when the reset or the D-PHY handshake does not finish.
  virtual int ErrorRecover();
  virtual void ErrorReport();
  virtual int ErrorCheck() { return 0; }

  uint32_t LastInterruptStatus() const { return lastStatus_; }

  static int ISR(void* object);

 protected:
  base::RegisterBlock Registers() const { return base::RegisterBlock(registerBase_); }

  int handle_ = 0;
  Callback callback_ = nullptr;
  void* user_ = nullptr;
  uint32_t lastStatus_ = 0;
};

}  // namespace irisk
