// "wakehint": wakes the host on behalf of others, and carries the aggregate dictionary.
#pragma once

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/aggregate.h"

namespace lumo {

class WakeHintService final : public KalpService {
 public:
  WakeHintService() { addComponent(dictionary_); }

  /// A hint: the reason goes to every subscriber, and wakes the host with it as the code.
  KalpStatus valueHandler(uint32_t reason) override;
  KalpStatus getPropertyByName(const char* name, Reply& out, KalpClient client) override;
  KalpStatus getInfo(Reply& out) override;

 private:
  AggregateDictionary dictionary_{*this};
};

}  // namespace lumo
