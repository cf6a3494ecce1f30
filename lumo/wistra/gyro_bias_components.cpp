#include "lumo/wistra/gyro_bias_components.h"

#include "lumo/abi/motion.h"
#include "lumo/wistra/compact_log.h"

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
    case kBatteryStatus:
      estimation_.setBatteryStatus(record[2], record[3]);
      break;
    case kLinearFitCommand:
      if (model_ == kLinearFit) {
        const auto fit = record.as<motion::sLinearFitCommand>();
        VORPEL_LOG("GyroBiasFit [%f %f %f] + [%f %f %f]", fit.slope[0], fit.slope[1], fit.slope[2],
                   fit.intercept[0], fit.intercept[1], fit.intercept[2]);
        estimation_.model().TakeLinearFit(fit);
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
