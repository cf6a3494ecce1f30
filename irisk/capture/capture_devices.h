// What both capture filters do alike to find and power a camera's devices: the strobe that the
// board gives the sensor, the stabilisation actuator that carries the focus, default tuning
// parameters, the host's sensor block, and the sensor's boot. Each call runs on the caller's task
// and may block on the bus or the power supply; none is for an interrupt handler.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "irisk/bases/image_sensor_records.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/records/ae_params.h"

namespace vrm {
class CObject;
}

namespace irisk {

class CAutoFocusDevice;
class CDeviceDriver;
class CICBase;
class CDeviceDriverPeripheral;
class CImageSensor;
class CSensorTuningParam;
class CSMBusController;
class CStrobeDriver;
struct sCICConfigurationGet;
struct sCICModSerialNumber;
struct sCICHwInfo;
struct sCICSensorInfo;
struct sCImageSensorInfo;
struct sSensorProbe;

/// A camera's rails on for the length of a scope, then back as they were, in reverse order: a rail
/// that was on stays on. Two rails at the most; nothing without a power supply.
class CTemporaryRails {
 public:
  CTemporaryRails(uint64_t channel, std::initializer_list<ePowerRail> rails);
  ~CTemporaryRails();
  CTemporaryRails(const CTemporaryRails&) = delete;
  CTemporaryRails& operator=(const CTemporaryRails&) = delete;

 private:
  uint32_t channel_;
  ePowerRail rails_[2] = {};
  bool wasOn_[2] = {};
  int count_ = 0;
};

/// The devices that make up one camera's front end, attached to its capture filter together by
/// the wrappers: bus, receiver, link, sensor interface, output DMA, thumbnail DMA, replay input.
struct cameraInterface {
  CDeviceDriver* devices[7];
};

/// The strobe of `sensor` on this board, on the channel's strobe bus (the sensor's own bus
/// `sensorBus` unless the board names another), registered with the power supply. Null when the
/// strobe table has no row `index`, the sensor's module has no LED, or the board gives none.
CStrobeDriver* BoardStrobeFind(CImageSensor* sensor, CSMBusController* sensorBus, uint32_t channel,
                               uint32_t index, const char* name);

/// Registers the sensor that `probe` found with the power supply on the channel's sensor rail. When
/// the probe makes tuning parameters and there is a tuning service, the probe's take the place of
/// `tuning` (deleted), registered for the channel and bound to the sensor. The channel's tuning
/// parameters after it.
CSensorTuningParam* FoundSensorRegister(CImageSensor* sensor, const sSensorProbe& probe,
                                        CSensorTuningParam* tuning, uint32_t channel,
                                        vrm::CObject* owner);

/// The first stabilisation actuator that answers on `bus`, registered with the power supply as the
/// channel's actuator; null when none does.
CDeviceDriverPeripheral* OisActuatorFind(CSMBusController* bus, const char* name,
                                         vrm::CObject* owner, const sCImageSensorInfo* info,
                                         uint32_t flags, uint32_t channel);

/// Default tuning parameters in place of `old` (unregistered from the service and deleted),
/// registered for the channel.
CSensorTuningParam* TuningDefaultsReplace(CSensorTuningParam* old, uint32_t channel,
                                          vrm::CObject* owner);

/// Wires the host's sensor block at `address`: its 36-byte header, then the header and the length
/// that it gives, at most 64 KiB. Sets `*wired`; does nothing once it is set.
void HostSensorBlockWire(uint32_t address, bool* wired, const char* owner);

/// Switches the channel's sensor rail on when it is off and boots the sensor, if there is one.
void SensorRailOnAndBoot(CImageSensor* sensor, uint32_t channel);

/// The debug agent's agile-frequency set-up of a camera: one PLL word (the low 16 bits of `pll`)
/// and the two dividers `a`, `b` of each of four banks, sent as the host's command through the
/// capture filter's own front, so that it runs on the filter's task. Waits for the answer.
void AgileFrequencyDebugSet(CICBase* front, uint64_t channel, uint64_t pll, uint64_t a, uint64_t b);

/// The strobe's numbered properties, 0x3000 and 0x3101 to 0x310E: a read of 0x3000 gives the
/// strobe's over-voltage trip count, the others are written only and each is logged. Without a
/// strobe, or for another code, nothing happens; 0 but for that read.
uint32_t StrobeProperty(CStrobeDriver* strobe, uint32_t id, uint32_t value, bool write);

/// The focus device's numbered properties 0x71A to 0x71D and 0x735, all written only; nothing
/// without a focus device or for another code.
void FocusProperty(CAutoFocusDevice* focus, uint32_t id, uint32_t value);

/// What a filter knows of its camera's devices for the host's queries: the sensor with what
/// discovery read of it and its module (three flags and the module type), the focus actuator, the
/// strobe, and whether a stabilisation device is attached.
struct sCameraReport {
  CImageSensor* sensor;
  const sCImageSensorInfo* sensorInfo;
  const bool* moduleFlags;
  eSensorType moduleType;
  CAutoFocusDevice* focus;
  CStrobeDriver* strobe;
  bool ois;
};

/// The camera's hardware description: the sensor and its module, the focus actuator's flags, ID
/// and limits, the strobe's ID, durations and (with `serialNumber`) serial, a projector's safety
/// state, and the stabilisation device's presence. Fields of absent devices are cleared.
void CameraHwInfoFill(sCICHwInfo* hw, const sCameraReport& camera, bool serialNumber);

/// The module's serial numbers as the host's serial reload reports them: from the calibration
/// memory (when `fromMemory`: the camera has the memory and its serial-number section), the sensor
/// and the factory data, in that order, each entry marked read or missing; all missing without a
/// sensor.
void ModuleSerialNumbersFill(CImageSensor* sensor, bool fromMemory, sCICModSerialNumber* record);

/// The sensor's presence, its identifier and the module's flags and type; cleared without one.
sCICSensorInfo CameraSensorInfo(CImageSensor* sensor, const bool* moduleFlags,
                                eSensorType moduleType);

/// The sensor's description of configuration `index` as `context` sees it: sizes, rates, binning,
/// the SIFR and split-PD readouts and the context-switch partner. The configuration whose
/// exposure limits apply (the partner when a context is named and the partner exists), or -1
/// when there is no sensor or no such configuration and the record is left cleared.
int64_t CameraConfigurationFill(CImageSensor* sensor, uint32_t index,
                                eContextSwitchConfiguration context, sCICConfigurationGet* record);

/// The camera's rails on for a calibration-memory read when its filter has not powered them,
/// and off again when the read is done.
class CCameraRailsForRead {
 public:
  CCameraRailsForRead(uint64_t channel, bool powered);
  ~CCameraRailsForRead();
  CCameraRailsForRead(const CCameraRailsForRead&) = delete;
  CCameraRailsForRead& operator=(const CCameraRailsForRead&) = delete;

  /// Whether it turned the rails on.
  bool Switched() const { return power_ != nullptr; }

 private:
  uint32_t channel_;
  CPowerSupply* power_;
};

/// The calibration-memory read devices from the serial-number section on, and what the absence of
/// each says (a format with the filter's name).
inline constexpr uint32_t kNvmFirstSection = 5;
inline constexpr const char* kNvmNoSection[] = {
    "%s: There is no nonvolatile storage serial number device",
    "%s: There is no nonvolatile storage color calibration device",
    "%s: There is no nonvolatile storage lens shading calibration device",
    "%s: There is no nonvolatile storage DPC device",
    "%s: There is no nonvolatile storage Display ALS Calibration device",
};

}  // namespace irisk
