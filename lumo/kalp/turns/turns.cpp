#include "lumo/kalp/turns/turns.h"

namespace lumo {

bool Turns::begin(Place& place) {
  ULX_lock_guard locked(&lock_);
  if (!busy_) {
    busy_ = true;
    return true;
  }
  if (!place.waiting) {
    place.waiting = true;
    place.next = nullptr;
    Place** last = &first_;
    while (*last != nullptr) {
      last = &(*last)->next;
    }
    *last = &place;
  }
  return false;
}

Turns::Place* Turns::end() {
  ULX_lock_guard locked(&lock_);
  busy_ = false;
  Place* const next = first_;
  if (next != nullptr) {
    first_ = next->next;
    next->next = nullptr;
    next->waiting = false;
  }
  return next;
}

}  // namespace lumo
