// fwsim tensa serve: the host loads a package of built-in networks, and irisk's neural-engine
// client, played here on the media bus, describes, loads, calls and unloads one of them.

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "sim/cli/scenario.h"
#include "sim/core/files.h"
#include "sim/host/tensa/mevik.h"
#include "sim/host/tensa/server_client.h"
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
    const MevikProgram programs[] = {
        {.builtin_id = 0, .version = 0x11, .compiler_version = 0x501, .program = &detector},
        {.builtin_id = 8, .version = 0x21, .compiler_version = 0x502, .program = &attributes},
    };
    const std::vector<uint8_t> package = WriteMevik(programs);
    if (!save_file_.empty()) {
      OutputFile file(save_file_);
      file.Write(package);
      file.Commit();
    }
    const uint64_t at = PlacePackage(chip, package);
    Expect(PackageCommand(host, kCmdLoadMevik, at, package.size()), "the package");
    TensaServerClient client(host);
    Expect(client.Open(), "the endpoint");
    fmt::print("package    {} bytes, {} programs, endpoint 0 set\n", package.size(),
               std::size(programs));

    Await(client.Request(kSubPacketDescription, 0), "the description");
    const sTensaProgramDescription description = client.Description();
    fmt::print("describe   network 0: {} buffers, version {:#x}\n", description.numIoBuffers,
               description.programVersion);
    Await(client.Request(kSubPacketLoad, 0), "the load");
    const sTensaProgramContext context = client.Context(false);
    fmt::print("load       program {}, process {}\n", context.programId, context.processId);

    const TensaServerClient::Shared input = client.Share(TensaProgramBuilder::kBufferBytes);
    const TensaServerClient::Shared output = client.Share(TensaProgramBuilder::kBufferBytes);
    int64_t matching = 0;
    const Time start = chip.Now();
    for (int64_t i = 0; i < calls_; ++i) {
      auto in = chip.host_memory().Bytes(input.address, TensaProgramBuilder::kDataBytes);
      for (size_t k = 0; k < in.size(); ++k) {
        in[k] = static_cast<uint8_t>(i * 31 + k * 7);
      }
      std::ranges::fill(chip.host_memory().Bytes(output.address, output.size), 0);
      Await(client.Request(kSubPacketProcedureCall, 0, 0, {input, output}, kSecond), "a call");
      const auto out = chip.host_memory().Bytes(output.address, TensaProgramBuilder::kDataBytes);
      const std::vector<uint8_t> expected =
          detector.Expected(std::vector<uint8_t>(in.begin(), in.end()));
      matching += std::ranges::equal(out, expected);
    }
    fmt::print(
        "calls      {} answered with reply 7, {} outputs as the host worked them out, "
        "{:.2f} ms each\n",
        calls_, matching, 1000 * ToSeconds(chip.Now() - start) / calls_);
    Await(client.Request(kSubPacketUnload, 0), "the unload");
    fmt::print("unload     program {}, process {}\n",
               static_cast<int32_t>(client.Context(false).programId),
               static_cast<int32_t>(client.Context(false).processId));
    Expect(client.Close(), "the endpoint's unset");
    Expect(PackageCommand(host, kCmdUnloadMevik, at, package.size()), "the package's unload");
    fmt::print("done       the programs deleted, the endpoint unset, the package unloaded\n");
    if (matching != calls_) {
      Fail("{} outputs differ from the host's own", calls_ - matching);
    }
  }

  static void Expect(uint16_t status, const char* what) {
    if (status != kStatusDone) {
      Fail("the firmware refused {}: status {}", what, status);
    }
  }
  static void Await(const std::optional<TensaServerClient::Reply>& reply, const char* what) {
    if (!reply) {
      Fail("no reply came to {}", what);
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
