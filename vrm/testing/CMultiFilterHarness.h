// Puts a pipe on each pin of a multi-channel filter or sink, by channel, port and position, and
// starts it. Its channels stay stopped until the test starts them. Works natively and in a test
// image.

#pragma once

#include "vrm/io/CMultiFilter.h"
#include "vrm/testing/CHarnessPipes.h"

namespace vrm {

/// The pins that the harness wires: every (channel, port, input) below the first three counts, and
/// every (channel, port, output) below the others. A sink has no outputs.
struct sMultiPins {
  uint64_t inChannels;
  uint64_t inPorts;
  uint64_t inputsPerPort;
  uint64_t outChannels = 0;
  uint64_t outPorts = 0;
  uint64_t outputsPerPort = 0;
};

/// `Filter` is a CMultiFilter or a CMultiSink, or a class of either. It binds each pin through its
/// own numbering, so a class that renumbers its inputs is wired as it means to be.
template <typename Filter>
class CMultiFilterHarness : public CHarnessPipes {
 public:
  /// Spawns the filter's task unless it has one.
  CMultiFilterHarness(Filter& filter, const sMultiPins& pins)
      : CHarnessPipes(pins.inChannels * pins.inPorts * pins.inputsPerPort,
                      pins.outChannels * pins.outPorts * pins.outputsPerPort),
        filter_(filter),
        pins_(pins) {
    constexpr uint64_t kStackSize = 2048;
    if (filter.TaskGet() == 0) {
      filter.Spawn(kStackSize);
    }
    filter.Setup();
    Bind(true);
    filter.Start();
  }

  ~CMultiFilterHarness() override {
    filter_.Stop();
    Bind(false);
    filter_.TearDown();
  }

  CPipe& In(uint64_t channel, uint64_t port, uint64_t input) const {
    return CHarnessPipes::In(InputIndex(channel, port, input));
  }
  CPipe& Out(uint64_t channel, uint64_t port, uint64_t output) const {
    return CHarnessPipes::Out(OutputIndex(channel, port, output));
  }
  int Post(uint64_t channel, uint64_t port, uint64_t input, const vrmMsg& message) const {
    return In(channel, port, input).Post(message);
  }
  /// The next message of an output, which must come. Its buffers are the caller's to release.
  vrmMsg Take(uint64_t channel, uint64_t port, uint64_t output) const {
    return CHarnessPipes::Take(OutputIndex(channel, port, output));
  }
  /// The payload of the next message, which is a data message.
  template <typename Payload>
  Payload Take(uint64_t channel, uint64_t port, uint64_t output) const {
    return CHarnessPipes::Take<Payload>(OutputIndex(channel, port, output));
  }

 private:
  static constexpr bool kHasOutputs = requires(Filter & filter, CPipe* pipe) {
    filter.BindOutput(uint64_t{0}, uint64_t{0}, uint64_t{0}, pipe);
  };

  uint64_t InputIndex(uint64_t channel, uint64_t port, uint64_t input) const {
    VRM_ASSERT(channel < pins_.inChannels && port < pins_.inPorts && input < pins_.inputsPerPort);
    return (channel * pins_.inPorts + port) * pins_.inputsPerPort + input;
  }
  uint64_t OutputIndex(uint64_t channel, uint64_t port, uint64_t output) const {
    VRM_ASSERT(channel < pins_.outChannels && port < pins_.outPorts &&
               output < pins_.outputsPerPort);
    return (channel * pins_.outPorts + port) * pins_.outputsPerPort + output;
  }

  /// Binds every pin to its pipe, or unbinds it.
  void Bind(bool bound) {
    for (uint64_t channel = 0; channel < pins_.inChannels; ++channel) {
      for (uint64_t port = 0; port < pins_.inPorts; ++port) {
        for (uint64_t input = 0; input < pins_.inputsPerPort; ++input) {
          filter_.BindInput(channel, port, input, bound ? &In(channel, port, input) : nullptr);
        }
      }
    }
    if constexpr (kHasOutputs) {
      for (uint64_t channel = 0; channel < pins_.outChannels; ++channel) {
        for (uint64_t port = 0; port < pins_.outPorts; ++port) {
          for (uint64_t output = 0; output < pins_.outputsPerPort; ++output) {
            filter_.BindOutput(channel, port, output,
                               bound ? &Out(channel, port, output) : nullptr);
          }
        }
      }
    }
  }

  Filter& filter_;
  const sMultiPins pins_;
};

}  // namespace vrm
