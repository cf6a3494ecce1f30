// irisk as the platform sees it.

#include "irisk/board.h"
#include "platform/abi/handshake.h"
#include "platform/abi/mailbox_registers.h"
#include "platform/environment/CPlatformEnvironment.h"
#include "platform/rtxc/sBoard.h"

namespace vrm {
namespace {

using namespace irisk::board;

constexpr sBoard::sWindow kDeviceWindows[] = {
    {kRegisterSpace, kRegisterSpaceSize},
    {kUart, kDevicePageSize},
    {kCounterBlock, kDevicePageSize},
};

}  // namespace

constinit const sPlatformConfig kPlatformConfig = {
    .name = "Dovel",
    .counts = {.partitions = 0,
               .semaphores = 2304,
               .signals = 1792,
               .tasks = 192,
               .resources = 768,
               .timers = 48,
               .mailboxes = 128,
               .queues = 1664},
};

constinit const sBoard kBoard = {
    .mailboxBlock = kMailboxBlock,
    .scratchRegisters = kScratchRegisters,
    .pinConfiguration = kPinConfiguration,
    .interruptController = kInterruptController,
    .powerControl = kPowerControl,
    .clockRegister = kClockRegister,
    .counterBlock = kCounterBlock,
    .uart = kUart,
    .deviceWindows = kDeviceWindows,
};

constinit const uint64_t bsp_warm_resume_register =
    kScratchRegisters + mailbox_block::kScratch[handshake::kState].offset;

}  // namespace vrm
