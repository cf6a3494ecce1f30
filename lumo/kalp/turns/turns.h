// Members that do their work one at a time. A member that comes while another is at work joins the
// line, once however often it comes, and is handed the turn in the order that it came.
#pragma once

#include "ulmex/kernel/lock.h"

namespace lumo {

class Turns {
 public:
  /// A member's place in the line; `owner` is the member's own.
  struct Place {
    void* owner = nullptr;
    Place* next = nullptr;
    bool waiting = false;
  };

  /// True if `place` may work now, and then it holds the turn until `end`. Otherwise it waits in
  /// the line. Threads only.
  bool begin(Place& place);
  /// Gives the turn up. Returns the first in the line, taken off it, whom the caller must tell to
  /// come again; null when nobody waits.
  Place* end();

 private:
  ULX_lock lock_;
  bool busy_ = false;
  Place* first_ = nullptr;
};

}  // namespace lumo
