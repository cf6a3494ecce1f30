/*
 * Keeps the sensor models and module lenses that can be fitted in two constant tables and finds
 * entries in them by name. A caller looks a model up, calls its make to build the chip on a clock,
 * and then, if load_memory is not null, passes that same sensor to it with the calibration image.
 * Two function templates supply those pointers, so the callers handle each chip as a
 * RegisterSensor and the concrete classes are named here alone. The tables are constexpr with
 * static storage, so the spans and pointers handed out stay valid for the whole run and need no
 * freeing.
 */
#include "sim/devices/sensor/sensor_models.h"

#include "irisk/abi/sensor_imx229.h"
#include "irisk/abi/sensor_imx248.h"
#include "irisk/abi/sensor_imx314.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/abi/sensor_imx403.h"
#include "irisk/abi/sensor_imx405.h"
#include "irisk/abi/sensor_imx414.h"
#include "irisk/abi/sensor_imx614.h"
#include "irisk/abi/sensor_ov6211.h"
#include "irisk/abi/sensor_ov7739.h"
#include "irisk/abi/sensor_ov9762.h"
#include "irisk/abi/sensor_vd56g0.h"
#include "sim/devices/sensor/imx229.h"
#include "sim/devices/sensor/imx248.h"
#include "sim/devices/sensor/imx343.h"
#include "sim/devices/sensor/imx353.h"
#include "sim/devices/sensor/imx354.h"
#include "sim/devices/sensor/imx356.h"
#include "sim/devices/sensor/imx372.h"
#include "sim/devices/sensor/imx403.h"
#include "sim/devices/sensor/imx405.h"
#include "sim/devices/sensor/imx414.h"
#include "sim/devices/sensor/imx503.h"
#include "sim/devices/sensor/imx505.h"
#include "sim/devices/sensor/ov6211.h"
#include "sim/devices/sensor/ov7739.h"
#include "sim/devices/sensor/ov9762.h"
#include "sim/devices/sensor/vd56g0.h"
#include "sim/devices/sensor/vd56g2.h"

namespace sim {
namespace {

// Instantiated once per chip class, this gives constructors of different types one signature, so
// that their addresses fit SensorModel::make. The sensor belongs to the caller.
template <class Model>
std::unique_ptr<RegisterSensor> Make(Clock& clock, std::string name) {
  return std::make_unique<Model>(clock, std::move(name));
}

// Model is the class that declares the memory, which may be a base shared by several chips: the
// imx405, imx503 and imx505 entries all go through Imx403, and the imx414, imx514 and imx614
// entries through Imx414Family.
template <class Model>
void LoadMemory(RegisterSensor& sensor, std::span<const uint8_t> image) {
  // static_cast checks nothing at run time, so the sensor must have been made by the same table
  // entry as this loader; another chip's sensor would be undefined behaviour.
  static_cast<Model&>(sensor).SetMemory(image);
}

// The fields are filled by position. An entry that stops after Make, such as imx248 or imx354,
// keeps a null load_memory, so test it before calling; an entry that sets infrared has to give a
// loader first. Names must be unique, since a lookup stops at the first match.
constexpr SensorModel kModels[] = {
    {"imx229", irisk::imx229::kBusAddress, Imx229::kWidth, Imx229::kHeight, Make<Imx229>,
     LoadMemory<Imx229>},
    {"imx248", irisk::imx248::kBusAddress, Imx248::kWidth, Imx248::kHeight, Make<Imx248>},
    {"imx343", irisk::imx343::kBusAddress, Imx343::kWidth, Imx343::kHeight, Make<Imx343>,
     LoadMemory<Imx343>},
    {"imx353", Imx353::kBusAddress, Imx353::kWidth, Imx353::kHeight, Make<Imx353>,
     LoadMemory<Imx343>},
    {"imx354", irisk::imx314::kBusAddress, Imx354::kWidth, Imx354::kHeight, Make<Imx354>},
    {"imx356", Imx356::kBusAddress, Imx356::kWidth, Imx356::kHeight, Make<Imx356>,
     LoadMemory<Imx356>},
    {"imx372", Imx372::kBusAddress, Imx372::kWidth, Imx372::kHeight, Make<Imx372>,
     LoadMemory<Imx372>},
    {"imx403", irisk::imx403::kBusAddress, Imx403::kWidth, Imx403::kHeight, Make<Imx403>,
     LoadMemory<Imx403>},
    {"imx405", irisk::imx405::kBusAddress, Imx405::kWidth, Imx405::kHeight, Make<Imx405>,
     LoadMemory<Imx403>},
    {"imx414", irisk::imx414::kBusAddress, Imx414::kWidth, Imx414::kHeight, Make<Imx414>,
     LoadMemory<Imx414Family>},
    {"imx503", irisk::imx403::kBusAddress, Imx503::kWidth, Imx503::kHeight, Make<Imx503>,
     LoadMemory<Imx403>},
    {"imx505", irisk::imx405::kBusAddressImx505, Imx505::kWidth, Imx505::kHeight, Make<Imx505>,
     LoadMemory<Imx403>},
    {"imx514", irisk::imx414::kBusAddress, Imx514::kWidth, Imx514::kHeight, Make<Imx514>,
     LoadMemory<Imx414Family>},
    {"imx614", irisk::imx614::kBusAddress, Imx614::kWidth, Imx614::kHeight, Make<Imx614>,
     LoadMemory<Imx414Family>},
    {"ov6211", irisk::ov6211::kBusAddress, Ov6211::kWidth, Ov6211::kHeight, Make<Ov6211>,
     LoadMemory<Ov6211>},
    {"ov7736", irisk::ov7739::kBusAddress, Ov7739::kWidth, Ov7739::kHeight, Make<Ov7736>,
     LoadMemory<Ov7739>},
    {"ov7739", irisk::ov7739::kBusAddress, Ov7739::kWidth, Ov7739::kHeight, Make<Ov7739>,
     LoadMemory<Ov7739>},
    {"ov9762", irisk::ov9762::kBusAddress, Ov9762::kWidth, Ov9762::kHeight, Make<Ov9762>,
     LoadMemory<Ov9762>},
    {"vd56g0", irisk::vd56g0::kBusAddress, Vd56g0::kWidth, Vd56g0::kHeight, Make<Vd56g0>,
     LoadMemory<Vd56g0>, true},
    {"vd56g2", irisk::vd56g0::kBusAddress, Vd56g2::kWidth, Vd56g2::kHeight, Make<Vd56g2>,
     LoadMemory<Vd56g2>, true},
};

// Board 173's wide module: the IMX403 behind the bench's wide lens. Ours, a little gentler than
// the IMX343 module's (R, Gr, Gb, B), falling to 0.65, 0.71, 0.71 and 0.76 at the corners; the
// shading grid in the module's memory is made from the same values.
constexpr ModuleLens kLenses[] = {
    {"imx403-wide", {.r2 = {0.30, 0.25, 0.25, 0.21}, .r4 = {0.05, 0.04, 0.04, 0.03}}},
};

}  // namespace

std::span<const SensorModel> SensorModels() { return kModels; }

std::span<const ModuleLens> ModuleLenses() { return kLenses; }

// The match is exact and case-sensitive: "imx403-wide" finds the lens, "imx403" gives null. The
// result points into the table, so the caller must not free it.
const LensFalloff* FindModuleLens(std::string_view name) {
  for (const ModuleLens& lens : kLenses) {
    if (name == lens.name) {
      return &lens.falloff;
    }
  }
  return nullptr;
}

const SensorModel* FindSensorModel(std::string_view name) {
  for (const SensorModel& model : kModels) {
    // A string_view compared with a C string compares characters, not addresses, so the name may
    // come from any buffer and needs no terminator.
    if (name == model.name) {
      return &model;
    }
  }
  return nullptr;
}

}  // namespace sim
