// Random commands from tensa's host: every id of the command table, and some past it, with lengths
// and rooms at and around their records' sizes, random fields, properties that the image names,
// and addresses kept to memory that the host owns; random slots on the debug and buffer channels,
// and doorbells that bring nothing. Between them the host reads the configuration and checks it.
//
// POWER_DOWN and SUSPEND park the firmware; the host then boots it again. Property 0xB0, which
// stops the processor on purpose, is not written.

#include "sim/cli/fuzz.h"

#include <memory>

#include "sim/fuzz/host_memory.h"
#include "sim/host/tensa/tensa_host.h"
#include "tensa/abi/program.h"

namespace sim::cli {
namespace {

using namespace tensa;

struct CommandShape {
  eCPemvoCmd id;
  uint32_t bytes;
};

constexpr uint32_t kHeader = sizeof(sCPemvoCmdHeader);
constexpr uint32_t kPackage = kHeader + sizeof(sCPemvoBufferDescriptor);

constexpr CommandShape kCommands[] = {
    {START, kHeader},
    {STOP, kHeader},
    {RESET, kHeader},
    {CONFIG_GET, sizeof(sCPemvoCmdConfigGet)},
    {PRINT_ENABLE, sizeof(sCPemvoCmdPrintEnable)},
    {BUILDINFO, sizeof(sCPemvoCmdBuildInfo)},
    {TIMEPROFILE_START, kHeader},
    {TIMEPROFILE_STOP, kHeader},
    {TIMEPROFILE_SHOW, kHeader},
    {FW_RUN_MODE, sizeof(sCPemvoCmdRunMode)},
    {POWER_DOWN, kHeader},
    {SET_PEMVO_PMU_BASE, sizeof(sCPemvoCmdPmuBase)},
    {SET_PEMVO_RPC_CHECK_CMD, sizeof(sCPemvoCmdRpcCheck)},
    {RPC_ENABLE, sizeof(sCPemvoCmdRpcEnable)},
    {PLATFORM_INFO, sizeof(sCPemvoCmdPlatformInfo)},
    {PING, kHeader},
    {POWER_DEVICE_ON, sizeof(sCPemvoCmdPowerSupplyControl)},
    {POWER_DEVICE_OFF, sizeof(sCPemvoCmdPowerSupplyControl)},
    {IPC_ENDPOINT_SET, sizeof(sCPemvoCmdIpcEndpoint)},
    {IPC_ENDPOINT_UNSET, sizeof(sCPemvoCmdIpcEndpoint)},
    {CH_BUFFER_POOL_CONFIG_SET, sizeof(sCPemvoCmdProperty)},
    {CH_PROPERTY_WRITE, sizeof(sCPemvoCmdProperty)},
    {CH_PROPERTY_READ, sizeof(sCPemvoCmdProperty)},
    {TRACE_ENABLE, sizeof(sCPemvoCmdTraceEnable)},
    {RESOURCE_INFO_GET, sizeof(sCPemvoCmdResourceInfo)},
    {STATS_BUFFER_SIZE_GET, sizeof(sCPemvoCmdStatsBufferSize)},
    {SUSPEND, kHeader},
    {DSID_SET, sizeof(sCPemvoCmdDsid)},
    {MCACHE_SIZE_GET, sizeof(sCPemvoCmdMcacheSize)},
    {SECURE_MODE_START, kHeader},
    {SECURE_MODE_STOP, kHeader},
    {SET_PEMVO_PMU_BASE2, sizeof(sCPemvoCmdPmuBase2)},
    {IPC_ENDPOINT_SET2, sizeof(sCPemvoCmdIpcEndpoint)},
    {IPC_ENDPOINT_UNSET2, sizeof(sCPemvoCmdIpcEndpoint)},
    {SET_DYNAMIC_POWERGATE, sizeof(sCPemvoCmdDynamicPowerGate)},
    {CH_ERROR_NOTIFICATION, kHeader},
    {LOAD_PROGRAM, sizeof(sCPemvoCmdProgramLoad)},
    {UNLOAD_PROGRAM, sizeof(sCPemvoCmdCreateProcess)},
    {CREATE_PROCESS, sizeof(sCPemvoCmdCreateProcess)},
    {TERMINATE_PROCESS, sizeof(sCPemvoCmdCreateProcess)},
    {PROCEDURE_CALL, sCPemvoCmdProcedureCall::kFixedBytes + 2 * sizeof(sCPemvoBufferDescriptor)},
    {LOAD_MEVIK, kPackage},
    {UNLOAD_MEVIK, kPackage},
    {PROGRAM_INTERFACE_VERSION_CHECK, sizeof(sCPemvoCmdVersionCheck)},
};

/// The properties that the image's owners name.
constexpr uint32_t kProperties[] = {0x01,   0x02,   0xA0,   0x1000, 0x10A2, 0x10A4, 0x10A6, 0x10A9,
                                    0x10AA, 0x10B0, 0x1100, 0x1101, 0x1200, 0x1202, 0x1300, 0x1301,
                                    0x1600, 0x1601, 0x1602, 0x1603, 0x1604, 0x1700, 0x17FF, 0x1C00};
constexpr uint32_t kTrapProperty = 0xB0;

constexpr Time kAnswerTimeout = 20 * kMillisecond;
constexpr uint32_t kArenaBytes = 1 << 20;

class TensaFuzz final : public fuzz::Target {
 public:
  explicit TensaFuzz(Chip& chip) : chip_(chip), memory_(chip, kArenaBytes) { Boot(); }

  void Send(fuzz::Generator& generator, fuzz::Message& message) override {
    const uint64_t kind = generator.Below(100);
    if (kind < 90) {
      SendCommand(generator, message);
    } else if (kind < 96) {
      SendSlot(generator, message);
    } else {
      const uint32_t doorbell = generator.Below(vrm::kDoorbellCount);
      message.Record("a doorbell", doorbell);
      board_->mailbox.RingTarget(doorbell);
      Settle();
    }
    TakeStop();
  }

  void SendGood(fuzz::Generator&, fuzz::Message& message) override {
    sCPemvoCmdConfigGet config{};
    config.header.id = CONFIG_GET;
    message.Record("IO", config);
    const sCPemvoCmdConfigGet answer = host_->channels.Command(config);
    if (answer.header.status != kStatusDone || answer.timestampFrequencyHz != 24'000'000 ||
        answer.streams != 3) {
      Fail("tensa answered CONFIG_GET with status {}, {} Hz, {} streams", answer.header.status,
           answer.timestampFrequencyHz, answer.streams);
    }
  }

 private:
  void Boot() {
    host_.reset();
    board_.reset();
    memory_.FreeAll();
    board_ = std::make_unique<TensaBoard>(chip_);
    host_ = std::make_unique<TensaHost>(*board_);
    host_->Boot();
  }

  void SendCommand(fuzz::Generator& generator, fuzz::Message& message) {
    // POWER_DOWN and SUSPEND cost a boot, so they come seldom.
    const CommandShape* pick = &generator.Element(kCommands);
    while ((pick->id == POWER_DOWN || pick->id == SUSPEND) && !generator.Chance(0.01)) {
      pick = &generator.Element(kCommands);
    }
    const CommandShape& shape = *pick;
    const bool odd_size = generator.Chance(0.2);
    const uint32_t length =
        odd_size ? std::min(generator.Length(shape.bytes), 2 * shape.bytes + 64) : shape.bytes;
    const uint32_t room = generator.Chance(0.2)
                              ? std::min(generator.Length(shape.bytes), 2 * shape.bytes + 64)
                              : std::max(length, shape.bytes);
    std::vector<uint8_t> record(std::max({length, room, kHeader}));
    generator.Fill(record);
    memory_.AimAddresses(generator, record);
    sCPemvoCmdHeader header;
    std::memcpy(&header, record.data(), sizeof header);
    header.id = generator.Chance(0.02) ? static_cast<uint16_t>(generator.Word())
                                       : static_cast<uint16_t>(shape.id);
    std::memcpy(record.data(), &header, sizeof header);
    if (record.size() >= sizeof(sCPemvoCmdProperty)) {
      sCPemvoCmdProperty property;
      std::memcpy(&property, record.data(), sizeof property);
      property.property = generator.Pick(kProperties);
      if (property.property == kTrapProperty) {
        ++property.property;
      }
      std::memcpy(record.data(), &property, sizeof property);
    }
    const uint32_t address = memory_.Keep(record);
    message.where = fmt::format("IO at {:#x}, length {}, room {}", address, length, room);
    message.bytes.assign(record.begin(), record.begin() + length);
    host_->channels.Post("IO", {address, length, room});
    const bool parks = header.id == POWER_DOWN || header.id == SUSPEND;
    std::deque<Slot>& answers = host_->channels.channel("IO").received;
    const auto answered = [&] {
      return std::ranges::find(answers, address, &Slot::address) != answers.end();
    };
    chip_.TryRunUntil([&] { return answered() || Parked() || host_->HasCrashed(); },
                      kAnswerTimeout);
    if (answered()) {
      answers.erase(std::ranges::find(answers, address, &Slot::address));
      const auto status = chip_.host_memory().Load<sCPemvoCmdHeader>(address).status;
      message.refused = status != kStatusDone;
    } else {
      message.refused = true;
    }
    if (parks || Parked()) {
      // The firmware has parked, or will: the host waits for that and boots it again.
      chip_.TryRunUntil([&] { return Parked() || host_->HasCrashed(); }, Chip::kDefaultTimeout);
      TakeStop();
      Boot();
      return;
    }
    Settle();
  }

  void SendSlot(fuzz::Generator& generator, fuzz::Message& message) {
    constexpr const char* kChannels[] = {"DEBUG", "BUF_H2T"};
    const char* name = generator.Element(kChannels);
    Channel& channel = host_->channels.channel(name);
    message.where = name;
    if (!channel.CanSend()) {
      message.refused = true;
      return;
    }
    const uint32_t bytes = 1 + static_cast<uint32_t>(generator.Below(512));
    std::vector<uint8_t> record = generator.Bytes(bytes);
    memory_.AimAddresses(generator, record);
    // The firmware wires nothing of these channels' messages itself: they lie in the memory that
    // stays wired.
    Allocator& wired = host_->channels.wired_memory();
    const auto address = static_cast<uint32_t>(wired.Allocate(bytes));
    chip_.host_memory().CopyIn(address, record);
    const Slot slot{address, std::min(generator.Length(bytes), bytes),
                    std::min(generator.Length(bytes), bytes)};
    message.Record(name, slot);
    channel.Send(slot);
    chip_.TryRunUntil([&] { return !channel.received.empty() || host_->HasCrashed(); },
                      kAnswerTimeout);
    message.refused = channel.received.empty();
    if (!message.refused) {
      wired.Free(address);
    }
    channel.received.clear();
  }

  void Settle() {
    chip_.TryRunUntil([&] { return board_->core.IsIdle() || host_->HasCrashed(); }, kAnswerTimeout);
  }

  bool Parked() const {
    return board_->mailbox.Scratch(vrm::handshake::kParked) == vrm::handshake::kReady;
  }

  void TakeStop() {
    if (host_->HasCrashed()) {
      Fail("tensa stopped\n{}", board_->core.Whereabouts());
    }
  }

  Chip& chip_;
  fuzz::HostMemory memory_;
  std::unique_ptr<TensaBoard> board_;
  std::unique_ptr<TensaHost> host_;
};

const RegisterFuzz kFuzz("tensa", [](Chip& chip) { return std::make_unique<TensaFuzz>(chip); });

}  // namespace
}  // namespace sim::cli
