// One side of a channel ring.
//
// On a two-way ring every slot alternates between one receive and one send, so a reply goes into
// the oldest slot that is still unanswered. Nothing here waits, and calls that return int give 0 or
// -1. The ring may be used from an interrupt handler if its notify function may.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vrm/abi/channel_slot.h"

namespace vrm {

struct sIOProcessorChannel;

/// Bit 0 is this side's owner value, bit 1 marks the slots as one-way.
enum eIOPChannelMode : uint32_t {
  kIOPModeResponder = 0,  // receives first; also the reader of a one-way ring
  kIOPModeInitiator = 1,  // sends first, and prepares the slots
  kIOPModeOneWaySender = 3,
};

using IOPNotifyFn = void (*)(void* user);
using IOPCacheFn = void (*)(const void* address, size_t length);
using IOPLockFn = void (*)(void* lockWord);

/// Installs what all rings share. Everything but the allocator pair may be null.
void IOProcessorInit(void* (*allocate)(size_t count, size_t size), void (*release)(void*),
                     IOPLockFn lock, IOPLockFn unlock, void* lockWord, IOPCacheFn clean,
                     IOPCacheFn invalidate);

/// `notify` is called after every send. Null when there is no memory.
sIOProcessorChannel* IOProcessorChannelCreate(uint32_t mode, vrmIOPMessageEntry* slots,
                                              uint32_t slotCount, IOPNotifyFn notify, void* user);
void IOProcessorChannelDelete(sIOProcessorChannel* channel);

/// An index is -1 while no slot can be read, or written.
void IOProcessorChannelStats(sIOProcessorChannel* channel, uint32_t* sent, uint32_t* received,
                             int32_t* consumerIndex, int32_t* producerIndex);
int IOProcessorChannelMessageAvailable(sIOProcessorChannel* channel);

/// A slot holds the low 32 bits of the message's address, which is a multiple of 4.
int IOProcessorChannelSend(sIOProcessorChannel* channel, const void* message, uint32_t argument1,
                           uint32_t argument2);
int IOProcessorChannelReceive(sIOProcessorChannel* channel, void** message, uint32_t* argument1,
                              uint32_t* argument2);

int IOProcessorChannelUnidirectionalSend(sIOProcessorChannel* channel, const void* message,
                                         uint32_t argument1, uint32_t argument2);
int IOProcessorChannelUnidirectionalReceive(sIOProcessorChannel* channel, void** message,
                                            uint32_t* argument1, uint32_t* argument2);

/// A one-way send without the notification, for a caller that has interrupts masked.
int IOProcessorChannelUnidirectionalFill(sIOProcessorChannel* channel, const void* message,
                                         uint32_t argument1, uint32_t argument2);

/// Whether a one-way send would succeed after `ahead` others have been made.
int IOProcessorChannelUnidirectionalRoom(sIOProcessorChannel* channel, uint32_t ahead);

/// Notifies the peer once more, for a sender whose answer is overdue.
int IOProcessorRingDoorbellAgain(sIOProcessorChannel* channel);

enum eIOPAddressDirection : int { kIOPFromPeer = 0, kIOPToPeer = 1 };

/// When set, translates every address on its way into or out of a slot.
extern uint64_t (*_iopAddrFixupFunc)(uint64_t address, int direction);
uint64_t iopAddrFixup(uint64_t address, int direction);

}  // namespace vrm
