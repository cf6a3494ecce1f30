#include "sim/cli/tensa/in_flight.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "sim/cli/scenario.h"
#include "sim/host/tensa/mevik.h"
#include "sim/host/tensa/neural_client.h"
#include "sim/host/tensa/tensa_host.h"

namespace sim::cli {

using namespace tensa;

namespace {

/// What tensa logs for each request that it turns away on arrival.
constexpr const char* kRefusalLine = "request refused";

struct InFlight {
  uint32_t tag;
  size_t output;  // which of the outputs the call writes
  Time sent;
};

void Expect(uint16_t status, const char* what) {
  if (status != kStatusDone) {
    Fail("the firmware refused {}: status {}", what, status);
  }
}

size_t RefusalsLogged(const TensaBoard& board) {
  return static_cast<size_t>(std::ranges::count_if(board.core.log(), [](const std::string& line) {
    return line.find(kRefusalLine) != std::string::npos;
  }));
}

}  // namespace

void RunCallsInFlight(Chip& chip, int64_t calls, int64_t in_flight) {
  TensaBoard board(chip);
  TensaHost host(board);
  host.Boot();
  TensaProgramBuilder detector(3);
  const MevikProgram programs[] = {{.builtin_id = 0,
                                    .version = NeuralEngineClient::RequiredVersion(0),
                                    .compiler_version = 0x501,
                                    .program = &detector}};
  const std::vector<uint8_t> package = WriteMevik(programs);
  const uint64_t at = PlacePackage(chip, package);
  Expect(PackageCommand(host, LOAD_MEVIK, at, package.size()), "the package");
  TensaServerClient link(host);
  Expect(link.Open(), "the endpoint");
  NeuralEngineClient client(link);
  const uint32_t user = client.RegisterUser();
  if (!client.Describe(user, 0) || !client.Load(user, 0)) {
    Fail("network 0 was not described and loaded within irisk's 200 ms");
  }

  // The calls share one input, and each call in flight has an output of its own: an endpoint holds
  // only 32 of the client's buffers.
  const TensaServerClient::Shared input = link.Share(TensaProgramBuilder::kBufferBytes);
  auto in = chip.host_memory().Bytes(input.address, TensaProgramBuilder::kDataBytes);
  for (size_t k = 0; k < in.size(); ++k) {
    in[k] = static_cast<uint8_t>(k * 7 + 3);
  }
  const std::vector<uint8_t> expected =
      detector.Expected(std::vector<uint8_t>(in.begin(), in.end()));
  std::vector<TensaServerClient::Shared> outputs;
  for (int64_t i = 0; i < in_flight; ++i) {
    outputs.push_back(link.Share(TensaProgramBuilder::kBufferBytes));
  }
  const auto send = [&](uint32_t tag, size_t output) {
    const TensaServerClient::Shared by_kind[] = {input, outputs[output]};
    if (!client.Call(user, 0, 0, tag, by_kind)) {
      Fail("the description does not fit the client's buffers");
    }
    return InFlight{tag, output, chip.Now()};
  };

  std::deque<InFlight> outstanding;
  uint32_t next = 0;
  const auto start_next = [&](size_t output) {
    std::ranges::fill(chip.host_memory().Bytes(outputs[output].address, outputs[output].size), 0);
    outstanding.push_back(send(next, output));
    ++next;
  };
  const Time start = chip.Now();
  for (size_t output = 0; output < outputs.size() && next < calls; ++output) {
    start_next(output);
  }
  int64_t completed = 0;
  int64_t matching = 0;
  int64_t sent_again = 0;
  while (!outstanding.empty()) {
    const InFlight oldest = outstanding.front();
    outstanding.pop_front();
    const Time waited = chip.Now() - oldest.sent;
    const Time left = waited < NeuralEngineClient::kGuard ? NeuralEngineClient::kGuard - waited : 0;
    if (!client.AwaitCompletion(user, oldest.tag, left)) {
      // No answer in irisk's guard time: tensa turned it away, and irisk sends it again.
      outstanding.push_back(send(oldest.tag, oldest.output));
      ++sent_again;
      if (sent_again > 10 * calls) {
        Fail("calls keep going unanswered: {} of {} completed", completed, calls);
      }
      continue;
    }
    ++completed;
    const auto out =
        chip.host_memory().Bytes(outputs[oldest.output].address, TensaProgramBuilder::kDataBytes);
    matching += std::ranges::equal(out, expected);
    if (next < calls) {
      start_next(oldest.output);
    }
  }
  const Time took = chip.Now() - start;
  const size_t refused = RefusalsLogged(board);
  fmt::print("calls      {} completed with their tags, {} in flight at a time, {:.2f} ms each\n",
             completed, in_flight, 1000 * ToSeconds(took) / static_cast<double>(calls));
  fmt::print("outputs    {} of {} as the host worked them out\n", matching, calls);
  fmt::print("refused    {} turned away by tensa on arrival, {} sent again by the client\n",
             refused, sent_again);
  Expect(link.Close(), "the endpoint's unset");
  Expect(PackageCommand(host, UNLOAD_MEVIK, at, package.size()), "the package's unload");
  if (completed != calls || matching != calls) {
    Fail("{} calls completed and {} outputs matched, of {}", completed, matching, calls);
  }
}

}  // namespace sim::cli
