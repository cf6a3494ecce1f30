// The image-sensor models that a board can fit, by name: each with the I2C address that its chip
// answers at and the size of its pixel array.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sim/core/clock.h"
#include "sim/devices/sensor/register_sensor.h"

namespace sim {

struct SensorModel {
  const char* name;  // lowercase, as board files and fwsim name it
  uint8_t bus_address;
  uint32_t width, height;
  std::unique_ptr<RegisterSensor> (*make)(Clock& clock, std::string name);
  /// Fills the chip's own calibration memory; null for a model that has none.
  void (*load_memory)(RegisterSensor& sensor, std::span<const uint8_t> image) = nullptr;
  /// A monochrome infrared camera's: no colour, so no white balance.
  bool infrared = false;
};

/// Every model that a board file may name.
std::span<const SensorModel> SensorModels();
/// The model of that name; none when there is no such model.
const SensorModel* FindSensorModel(std::string_view name);

/// The lens of a camera module that a board file may put in front of a sensor model, by name.
struct ModuleLens {
  const char* name;
  LensFalloff falloff;
};

/// Every module lens that a board file may name.
std::span<const ModuleLens> ModuleLenses();
/// The lens of that name; none when there is no such lens.
const LensFalloff* FindModuleLens(std::string_view name);

}  // namespace sim
