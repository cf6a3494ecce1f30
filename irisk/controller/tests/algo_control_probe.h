// An algorithm control for the command layers' tests: it keeps each command that it is sent and
// answers it at once, without a task.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/controller/tests/product_controller_fixture.h"

namespace irisk::testing {

/// Keeps each command (its code and the first 96 bytes of its argument block); `answer` may
/// write results into the block.
class CProbeAlgoControl : public CAlgoControlWexa {
 public:
  CProbeAlgoControl() : CAlgoControlWexa("ProbeAlgo", nullptr, kPriority + 2, 8, 6) {}
  ~CProbeAlgoControl() override = default;

  static constexpr size_t kKeptBytes = 96;
  struct sCall {
    int32_t type;
    std::vector<uint8_t> block;
  };
  std::vector<sCall> calls;
  std::function<int(int32_t type, uint8_t* block)> answer;

  int Cmd(vrm::sCIOObjectCmd* command, int /*timeout*/) override {
    calls.push_back(
        {command->type, std::vector<uint8_t>(command->arguments, command->arguments + kKeptBytes)});
    return answer ? answer(command->type, command->arguments) : 0;
  }
  std::vector<int32_t> Types() const {
    std::vector<int32_t> types;
    for (const sCall& c : calls) {
      types.push_back(c.type);
    }
    return types;
  }
  template <typename T>
  T At(size_t call, size_t offset) const {
    T value;
    std::memcpy(&value, calls.at(call).block.data() + offset, sizeof value);
    return value;
  }
};

/// The probe standing as a controller's algorithm control and as its flow's Bayer, noise/colour
/// and back-end blocks, for as long as it lives.
template <typename Controller, typename Flow>
struct sProbeProcessing {
  sProbeProcessing(Controller& c, Flow& f) : controller(c), flow(f) {
    bayer.InitHandle(0, &algo, nullptr);
    noiClr.InitHandle(0, &algo, nullptr);
    bes.InitHandle(0, &algo, nullptr);
    controller.algoControl = &algo;
    flow.bayerProc = &bayer;
    flow.noiClrProc = &noiClr;
    flow.besProc = &bes;
  }
  ~sProbeProcessing() {
    controller.algoControl = nullptr;
    flow.bayerProc = nullptr;
    flow.noiClrProc = nullptr;
    flow.besProc = nullptr;
  }
  sProbeProcessing(const sProbeProcessing&) = delete;
  sProbeProcessing& operator=(const sProbeProcessing&) = delete;

  Controller& controller;
  Flow& flow;
  CProbeAlgoControl algo;
  CAlgoControlBayerProc bayer{"Bayer", nullptr, 1, kAlgoControlMappingShared};
  CAlgoControlNoiClrProc noiClr{"NoiClr", nullptr, 1, kAlgoControlMappingShared};
  CAlgoControlBESProc bes{"BES", nullptr, 1, kAlgoControlMappingShared};
};

}  // namespace irisk::testing
