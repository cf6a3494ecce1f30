// Looking a descriptor up by id, and printing it.

#include "irisk/records/pdaf/sensor_descr.h"

#include "vrm/log/CLogger.h"

namespace irisk::PDAF {
namespace {

// Turns a sensor id into its constant descriptor or its log name by indexing two parallel arrays,
// so the id itself is the index. Callers get pointers to constant data that they neither own nor
// free, and null for an id out of range. From a descriptor, the remaining code works out an upper
// bound for the focus-pixel values of a frame and prints the geometry and lens-shift tables.
constexpr const char* kTag = "SENSORDESCR";

// Entry i must be the descriptor whose id is i, in the order of the SensorID enum, because Get
// does not compare ids. A list that is too short still compiles and leaves null at the end.
constexpr const SensorDescr* kDescriptors[kSensorDescriptors] = {
    &SENSORDESCR_IG_IMX343_1X1HVC,        &SENSORDESCR_RQ_IMX353_2X1HHC,
    &SENSORDESCR_QH_VD56G0_1x1HV,         &SENSORDESCR_YF_IMX403_1X1HVD,
    &SENSORDESCR_YF_IMX403_1X1HVD_ROT180, &SENSORDESCR_EQ_IMX405_2X1HHC,
    &SENSORDESCR_RQ_IMX353_2X1HHC_Ulve,   &SENSORDESCR_UX_IMX503_1X1HVD,
    &SENSORDESCR_EK_IMX714_2X1HVC,
};

constexpr const char* kNames[kSensorDescriptors] = {
    "IG_IMX343_1x1HVC",      "RQ_IMX353_2x1HHC",        "QH_VD56G0_1x1HV",
    "YF_IMX403_1x1HVD",      "YF_IMX403_1x1HVD_ROT180", "EQ_IMX405_2x1HHC",
    "RQ_IMX353_2x1HHC_Ulve", "UX_IMX503_1x1HVD",        "EK_IMX714_2x1HVC",
};

// One lens-shift table: each row's first twelve values on one line, its last five on the next.
void PrintLensShift(size_t channel, const int16_t (&table)[kGainGridPoints][kGainGridPoints]) {
  for (int r = 0; r < kGainGridPoints; ++r) {
    const int16_t* v = table[r];
    vrm::CLogger::Print(
        "CH%zu %-11s %02d:  %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d\n", channel,
        kTag, r, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
    vrm::CLogger::Print("CH%zu %-11s --:  %+6d %+6d %+6d %+6d %+6d\n", channel, kTag, v[12], v[13],
                        v[14], v[15], v[16]);
  }
}

}  // namespace

const char* SensorName(SensorID id) {
  return id >= 0 && id < kSensorDescriptors ? kNames[id] : nullptr;
}

const SensorDescr* SensorDescr::Get(SensorID id) {
  return id >= 0 && id < kSensorDescriptors ? kDescriptors[id] : nullptr;
}

uint64_t SensorDescr::MaxFocusPixelValues(unsigned windowMode) const {
  const FocusTuning::Window& w = tuning.windows[windowMode != 0 ? 1 : 0];
  // A window size of 0 means no window limit, so the full sensor size stands in for it.
  const uint64_t width = static_cast<uint64_t>(w.maxWidth > 0 ? w.maxWidth : sizeX);
  const uint64_t height = static_cast<uint64_t>(w.maxHeight > 0 ? w.maxHeight : sizeY);
  // Besides the division by zero, this stops a negative step from becoming a huge unsigned number
  // in the casts below.
  if (focusGrid.stepX <= 0 || focusGrid.stepY <= 0 || samplesPerCell <= 0) {
    return 0;
  }
  const uint64_t sx = static_cast<uint64_t>(focusGrid.stepX);
  const uint64_t sy = static_cast<uint64_t>(focusGrid.stepY);
  // Both cell counts round up, so a partly covered cell counts in full. For the VD56G0, 1104 x
  // 1315 with steps of 16 gives 69 x 83 cells, times 10 samples = 57270.
  return (width + sx - 1) / sx * ((height + sy - 1) / sy) * static_cast<uint64_t>(samplesPerCell);
}

void SensorDescr::log(size_t channel) const {
  const char* name = SensorName(id);
  vrm::CLogger::Print("CH%zu %-11s id: %s\n", channel, kTag, name != nullptr ? name : "UNKNOWN");
  vrm::CLogger::Print("CH%zu %-11s sizeX: %5d\n", channel, kTag, sizeX);
  vrm::CLogger::Print("CH%zu %-11s sizeY: %5d\n", channel, kTag, sizeY);
  vrm::CLogger::Print("CH%zu %-11s focusLayout:\n", channel, kTag);
  // The capacity test keeps the loop inside the array even if count is larger.
  for (int e = 0; e < focusLayout.count && e < FocusLayout::kCapacity; ++e) {
    const FocusLayout::Entry& entry = focusLayout.entries[e];
    const Grid& g = entry.grid;
    vrm::CLogger::Print("CH%zu %-11s %02d: [%s] @ (%4d, %4d), %4d x %4d, [%2d, %2d]\n", channel,
                        kTag, e, FocusPixelTypeName(entry.type), g.x, g.y, g.countX, g.countY,
                        g.stepX, g.stepY);
  }
  const Grid& g = focusGrid;
  vrm::CLogger::Print("CH%zu %-11s focusGrid: (%4d, %4d), %4d x %4d, [%2d, %2d]\n", channel, kTag,
                      g.x, g.y, g.countX, g.countY, g.stepX, g.stepY);
  for (int t = 0; t < kFocusPixelTypes; ++t) {
    vrm::CLogger::Print("CH%zu %-11s focusModel.ois%s[%s]:\n", channel, kTag, "X",
                        FocusPixelTypeName(t));
    PrintLensShift(channel, focusModel.types[t].oisX);
    vrm::CLogger::Print("CH%zu %-11s focusModel.ois%s[%s]:\n", channel, kTag, "Y",
                        FocusPixelTypeName(t));
    PrintLensShift(channel, focusModel.types[t].oisY);
  }
}

}  // namespace irisk::PDAF
