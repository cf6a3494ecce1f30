// "lumo-audio": the service that owns the audio graph. It builds the graph's links at its first
// boot pass, maps the audio blocks, answers the host's audio commands (power requests, attach and
// detach, device properties, register access) and passes endpoint notices and wake hints to every
// object of the graph.
#pragma once

#include "lumo/audio/chain.h"
#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/kalp.h"

namespace lumo {

namespace ControllerProperties {
inline constexpr uint32_t kIdentifier = 100;
inline constexpr uint32_t kNodeCount = 101;
inline constexpr uint32_t kClientManagerCount = 102;
inline constexpr uint32_t kVersion = 103;
inline constexpr uint32_t kVersionText = 104;
inline constexpr uint32_t kPlatform = 105;
inline constexpr uint32_t kDataCallback = 106;
inline constexpr uint32_t kReserved = 107;
inline constexpr uint32_t kClientManagers = 108;
inline constexpr uint32_t kGosvarInfoProperty = 109;
inline constexpr uint32_t kNone = 110;
inline constexpr uint32_t kNoneFromTable = 111;
}  // namespace ControllerProperties

/// The controller's commands and the sub-commands of its sub-packet command.
enum AudioCommand : uint32_t {
  kAudioSubPacket = 0x20,
  kAudioSignalFulmo = 0x21,
  kAudioClientPowerRequest = 0x25,
  kAudioPlayHapticRequest = 0x26,
};

enum AudioSubCommand : uint32_t {
  kCommandPing = 0xC3000000,
  kCommandGetDeviceId = 0xC3000001,
  kCommandDeviceAttach = 0xC3000002,
  kCommandDeviceDetach = 0xC3000003,
  kCommandDeviceGetProperty = 0xC3000004,
  kCommandDeviceSetProperty = 0xC3000005,
  kCommandRegisterAccess = 0xC3000006,
  kCommandDebug = 0xC3000007,
};

struct AudioGraph;

class OrvakLumoAudioController : public KalpService, public AudioProvider {
 public:
  explicit OrvakLumoAudioController(AudioGraph& graph);

  KalpStatus init(RunLoop& loop) override;
  KalpStatus start(RunLoop& loop) override;
  void systemReady(RunLoop& loop) override;
  KalpStatus getProperty(uint32_t id, Reply& out, KalpClient client) override;
  KalpStatus setProperty(uint32_t id, Bytes value, KalpClient client) override;
  KalpStatus processCommand(uint32_t op, Bytes in, Reply& out) override;
  void endpointNotificationCallback(Endpoint& endpoint, EndpointNotice type,
                                    uint32_t value) override;

  KalpStatus getDeviceProperty(uint32_t node, uint32_t property, void* out, size_t& size);
  KalpStatus setDeviceProperty(uint32_t node, uint32_t property, const void* data, size_t size);
  KalpStatus readRegister(uint32_t node, size_t addressSize, const void* address, size_t dataSize,
                          void* out);
  KalpStatus writeRegister(uint32_t node, size_t addressSize, const void* address, size_t dataSize,
                           const void* data);

  // For the graph's objects.
  OrvakLumoAudioNodeBase* findNode(uint32_t identifier) override;
  const NodeVector* clientManagers() override;
  KalpStatus registerForWakeHint() override;
  void publish(uint16_t type, uint32_t flags, uint64_t timestamp, const void* data,
               size_t size) override;
  KalpStatus sendToHost(uint32_t channelWord, uint32_t flags, const AudioPiece* pieces,
                        size_t count) override;

  bool zombie() const { return (debug_ >> 31) != 0; }

 private:
  /// A command of the host: its code, the least input it needs, and what answers it.
  struct Command {
    uint32_t code;
    size_t minimum;
    KalpStatus (OrvakLumoAudioController::*handler)(Bytes in, Reply& out);
  };
  /// A sub-command of the sub-packet command, and the least payload it needs.
  struct SubCommand {
    uint32_t code;
    size_t minimum;
    KalpStatus (OrvakLumoAudioController::*handler)(Bytes payload, Reply& out);
  };
  static const Command kCommands[];
  static const SubCommand kSubCommands[];

  KalpStatus _processKalpCommand(uint32_t op, Bytes in, Reply& out);
  KalpStatus _processCommandSubPacket(Bytes in, Reply& out);
  KalpStatus _processCommandSignalFulmo(Bytes in, Reply& out);
  KalpStatus _processCommandUnsupported(Bytes in, Reply& out);
  KalpStatus _processCommandClientPowerRequest(Bytes in, Reply& out);
  KalpStatus _processCommandClientPlayHapticRequest(Bytes in, Reply& out);

  KalpStatus _commandPing(Bytes payload, Reply& out);
  KalpStatus _commandGetDeviceId(Bytes payload, Reply& out);
  KalpStatus _commandDeviceAttach(Bytes payload, Reply& out);
  KalpStatus _commandDeviceDetach(Bytes payload, Reply& out);
  KalpStatus _commandDeviceGetProperty(Bytes payload, Reply& out);
  KalpStatus _commandDeviceSetProperty(Bytes payload, Reply& out);
  KalpStatus _commandRegisterAccess(Bytes payload, Reply& out);
  KalpStatus _commandDebug(Bytes payload, Reply& out);

  /// Sets a chain's power request with its completion field cleared: the host gives no function.
  KalpStatus setPowerRequest(Bytes request);
  template <typename Access>
  KalpStatus registerAccess(uint32_t node, const char* what, size_t addressSize,
                            const void* address, size_t dataSize, const void* data, Access access);
  void wakeHint();
  template <typename Operation>
  void traverse(const char* message, Operation operation);

  AudioGraph& graph_;
  NodeVector* mNodes = nullptr;
  NodeVector* mClientManagers = nullptr;
  RunLoop* mWorkLoop = nullptr;
  uint32_t debug_ = 0;
  bool wakeHintRegistered_ = false;
  PropertyTableWith<16> properties_;
  char version_[6] = "1.0.0";
  char versionText_[96] = {};
  char platform_[16] = {};
};

}  // namespace lumo
