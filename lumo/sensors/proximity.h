// The component that a proximity service carries. It keeps the bus that the service's sensor is
// read over, the first directly driven I2C controller where a board has one, and answers no
// request itself, so that every request passes on to the service's next component.
#pragma once

#include "lumo/kalp/KalpService.h"

namespace lumo {

class I2CController;

class ProximityComponent final : public KalpComponent {
 public:
  /// Null where the board has no such controller.
  void setBus(I2CController* bus) { bus_ = bus; }
  I2CController* bus() const { return bus_; }

 private:
  I2CController* bus_ = nullptr;
};

}  // namespace lumo
