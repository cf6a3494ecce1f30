// fwsim tensa serve: the host loads a package of built-in networks, and irisk's neural-engine
// client, played here on the media bus, describes, loads, calls and unloads one of them.

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "sim/cli/scenario.h"
#include "sim/core/files.h"
#include "sim/host/tensa/mevik.h"
#include "sim/host/tensa/neural_client.h"
#include "sim/host/tensa/tensa_host.h"

namespace sim::cli {
namespace {

using namespace tensa;

class Serve final : public Scenario {
  void Declare(Options& options) override {
    options.Integer("--calls", calls_, 1, 1000, "how many calls the client makes");
    options.OutputFile("--save-package", save_file_, "write the package that the host loads");
  }

  void Run(Chip& chip) override {
    TensaBoard board(chip);
    TensaHost host(board);
    host.Boot();
    TensaProgramBuilder detector(3);
    TensaProgramBuilder attributes(2);
    // Each program carries the version that irisk requires of its network.
    const MevikProgram programs[] = {
        {.builtin_id = 0,
         .version = NeuralEngineClient::RequiredVersion(0),
         .compiler_version = 0x501,
         .program = &detector},
        {.builtin_id = 8,
         .version = NeuralEngineClient::RequiredVersion(8),
         .compiler_version = 0x502,
         .program = &attributes},
    };
    const std::vector<uint8_t> package = WriteMevik(programs);
    if (!save_file_.empty()) {
      OutputFile file(save_file_);
      file.Write(package);
      file.Commit();
    }
    const uint64_t at = PlacePackage(chip, package);
    Expect(PackageCommand(host, LOAD_MEVIK, at, package.size()), "the package");
    TensaServerClient link(host);
    Expect(link.Open(), "the endpoint");
    fmt::print("package    {} bytes, {} programs, endpoint 0 set\n", package.size(),
               std::size(programs));

    NeuralEngineClient client(link);
    const uint32_t user = client.RegisterUser();
    Answered(client.Describe(user, 0), "the description");
    const sTensaProgramDescription2& description = client.Description(0);
    const uint32_t version = description.programVersion;
    fmt::print("describe   network 0: {} procedure(s), {} buffers, version {:#x}\n",
               description.numProcedures, description.procedures[0].numIoBuffers, version);
    if (version != NeuralEngineClient::RequiredVersion(0)) {
      Fail("network 0 has version {:#x}, irisk requires {:#x}", version,
           NeuralEngineClient::RequiredVersion(0));
    }
    Answered(client.Load(user, 0), "the load");
    const sTensaProgramContext context = client.Context(0);
    fmt::print("load       program {}, process {}\n", context.programId, context.processId);

    const TensaServerClient::Shared input = link.Share(TensaProgramBuilder::kBufferBytes);
    const TensaServerClient::Shared output = link.Share(TensaProgramBuilder::kBufferBytes);
    // The buffers by the kind that the description gives them: input, output.
    const TensaServerClient::Shared by_kind[] = {input, output};
    int64_t matching = 0;
    const Time start = chip.Now();
    for (int64_t i = 0; i < calls_; ++i) {
      auto in = chip.host_memory().Bytes(input.address, TensaProgramBuilder::kDataBytes);
      for (size_t k = 0; k < in.size(); ++k) {
        in[k] = static_cast<uint8_t>(i * 31 + k * 7);
      }
      std::ranges::fill(chip.host_memory().Bytes(output.address, output.size), 0);
      // The frame-context index above, the frame tag below.
      const uint32_t tag = static_cast<uint32_t>((i % 4) << 16 | (i & 0xFFFF));
      if (!client.Call(user, 0, 0, tag, by_kind)) {
        Fail("the description does not fit the client's buffers");
      }
      Answered(client.AwaitCompletion(user, tag).has_value(), "a call");
      const auto out = chip.host_memory().Bytes(output.address, TensaProgramBuilder::kDataBytes);
      const std::vector<uint8_t> expected =
          detector.Expected(std::vector<uint8_t>(in.begin(), in.end()));
      matching += std::ranges::equal(out, expected);
    }
    fmt::print(
        "calls      {} completed with their tags, {} outputs as the host worked them out, "
        "{:.2f} ms each\n",
        calls_, matching, 1000 * ToSeconds(chip.Now() - start) / calls_);
    Answered(client.Unload(user, 0), "the unload");
    fmt::print("unload     program {}, process {}\n",
               static_cast<int32_t>(client.Context(0).programId),
               static_cast<int32_t>(client.Context(0).processId));
    Expect(link.Close(), "the endpoint's unset");
    Expect(PackageCommand(host, UNLOAD_MEVIK, at, package.size()), "the package's unload");
    fmt::print("done       the programs deleted, the endpoint unset, the package unloaded\n");
    if (client.dropped() != 0) {
      Fail("{} answers matched nothing the client had asked", client.dropped());
    }
    if (matching != calls_) {
      Fail("{} outputs differ from the host's own", calls_ - matching);
    }
  }

  static void Expect(uint16_t status, const char* what) {
    if (status != kStatusDone) {
      Fail("the firmware refused {}: status {}", what, status);
    }
  }
  static void Answered(bool answered, const char* what) {
    if (!answered) {
      Fail("no answer came to {} within irisk's 200 ms", what);
    }
  }

  int64_t calls_ = 4;
  std::string save_file_;
};

const RegisterScenario kServe("tensa", "serve",
                              "load a package and serve irisk's client a built-in network",
                              Make<Serve>);

}  // namespace
}  // namespace sim::cli
