// The payloads of the flow's commands, as the fronts build them and the handlers read them on
// the flow's task.
#pragma once

#include <cstdint>

#include "irisk/records/flow_records.h"

namespace irisk::flow_cmd {

/// The head of every command's payload.
struct sHead {
  uint64_t channel;
  uint64_t reserved;
};

template <typename Body>
struct sCommand {
  sHead head;
  Body body;
};

struct sStartBody {
  uint16_t identifier;
  uint16_t pass;
  uint16_t word;
  uint16_t reserved;
  const sFlowBaseAlgDataBlock* block;
  uint32_t inOut;
};

struct sIdentifierBody {
  uint16_t identifier;
  uint16_t reserved;
  uint32_t pass;
  uint32_t reply;
};

struct sDmaBody {
  uint32_t group;
  uint32_t bit;
  uint8_t on;
};

struct sStatsBody {
  uint64_t which;
  sFlowBaseStatsBufferInfo info;
};

struct sSelectBody {
  uint32_t select;
  uint32_t pass;
  uint8_t on;
  uint8_t toSink;
};

struct sStreamsBody {
  uint32_t select;
  sFlowBaseOutStrmConfig configs[3];
  uint32_t n;
};

struct sPropertyBody {
  uint32_t id;
  uint32_t value;
};

struct sCtfBody {
  uint32_t format;
  uint32_t packType;
  uint16_t width;
  uint16_t height;
  uint8_t first;
  uint8_t second;
};

struct sPassStepBody {
  uint32_t passMode;
  uint32_t maxPass;
  uint32_t stepMode;
  uint32_t maxStep;
};

struct sCompanionBody {
  uint32_t word;
  uint32_t group;
};

template <typename Body>
sCommand<Body> Make(uint64_t channel, const Body& body) {
  return {{channel, 0}, body};
}

}  // namespace irisk::flow_cmd
