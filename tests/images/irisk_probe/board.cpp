// The board's system configurator in the probe: its requests to the power manager and the rows of
// its GPIO map. It is made on the first board command, on a task whose stack has room for it.

#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/control/CController.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/pools/pooled.h"

namespace irisk_probe {
namespace {

using namespace vrm;

constexpr size_t kBoardStackSize = 16 * 1024;

struct sRequest {
  Header* header;
  uint32_t length;
};

irisk::sCIspENRIKControlDescriptor Descriptor(const uint64_t* words) {
  return {.scratchRegister = words[0],
          .interruptSetRegister = words[1],
          .interruptBit = static_cast<uint32_t>(words[2])};
}

class CBoardWorker : public CObject {
 public:
  explicit CBoardWorker(CController* controller)
      : CObject("BoardWorker", controller), controller_(controller) {
    CTaskPool::instance->SpawnMethod<&CBoardWorker::Serve>(this, kWorkerPriority, kBoardStackSize);
  }

  void Put(sRequest request) { requests_.Put(request); }

 private:
  void Serve() {
    for (;;) {
      const auto [header, length] = requests_.Take();
      if (configurator_ == nullptr) {
        configurator_ = new irisk::CSystemConfiguratorWexa("SysConfigurator", this, false);
      }
      if (Execute(*reinterpret_cast<Command*>(header)) != 0) {
        header->status = kFailed;
      }
      controller_->Post(header, length);
    }
  }

  int Execute(Command& command) {
    const uint64_t* words = command.words;
    switch (command.header.id) {
      case Id::kEnrikControl: {
        const irisk::sCIspENRIKControlDescriptor clock = Descriptor(&words[0]);
        const irisk::sCIspENRIKControlDescriptor bandwidth = Descriptor(&words[3]);
        return configurator_->ENRIKControlSetup(&clock, &bandwidth);
      }
      case Id::kEnrikClock:
        return configurator_->ENRIKFrequencyRequest(static_cast<irisk::eISPClock>(words[0]));
      case Id::kEnrikBandwidth:
        return configurator_->ENRIKBandWidthRequest(static_cast<uint32_t>(words[0]),
                                                    static_cast<uint32_t>(words[1]));
      case Id::kPowerRow:
        configurator_->GpioSet(static_cast<uint32_t>(words[0]), words[1] != 0);
        return 0;
      default:
        return -1;
    }
  }

  CController* const controller_;
  irisk::CSystemConfiguratorWexa* configurator_ = nullptr;  // a child, deleted with this object
  CPooledQueue<sRequest> requests_{4};
};

CBoardWorker* gWorker;

}  // namespace

bool IsBoardCommand(Id id) {
  return id == Id::kEnrikControl || id == Id::kEnrikClock || id == Id::kEnrikBandwidth ||
         id == Id::kPowerRow;
}

void BoardStart(CController* controller) { gWorker = new CBoardWorker(controller); }

void BoardPut(Header* header, uint32_t length) { gWorker->Put({header, length}); }

}  // namespace irisk_probe
