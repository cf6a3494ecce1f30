/*
 * Passes the motion loop's start and the host's commands on to one embedded bias estimation,
 * chosen by each record's first byte. A temperature-model command reaches the estimation only if
 * it matches the model given at construction; the other model's command, like an unknown first
 * byte, is dropped in silence.
 */
#include "lumo/wistra/gyro_bias_components.h"

#include "lumo/abi/motion.h"

namespace lumo::wistra {
namespace {

constexpr uint8_t kBatteryStatus = 4;
constexpr uint8_t kLinearFitCommand = 10;
constexpr uint8_t kTableCommand = 22;
constexpr uint8_t kRunFlag = 45;

}  // namespace

void VorpelGyroBiasComponent::start(RunLoop& loop, VorpelKalpService& service) {
  estimation_.start(loop, service);
}

void VorpelGyroBiasComponent::command(Bytes record) {
  switch (record[0]) {
    case kRunFlag:
      estimation_.setRunFlag(record[1] != 0);
      break;
    case motion::kConfigure:
      estimation_.command(record);
      break;
    // Bytes 2 and 3 carry the status; byte 1 is not used.
    case kBatteryStatus:
      estimation_.setBatteryStatus(record[2], record[3]);
      break;
    case kLinearFitCommand:
      if (model_ == kLinearFit) {
        // The model logs the fit as it takes it.
        estimation_.model().TakeLinearFit(record.as<motion::sLinearFitCommand>());
      }
      break;
    case kTableCommand:
      if (model_ == kTable) {
        estimation_.model().TakeTable(record.as<motion::sTableModelCommand>());
      }
      break;
    default:
      break;
  }
}

}  // namespace lumo::wistra
