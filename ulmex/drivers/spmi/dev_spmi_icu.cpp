// The SPMI block's interrupts as vectors. The slaves' are numbered through banks 0-5 and 7-8,
// around the block's own bank.

#include <bit>

#include "ulmex/drivers/driver.h"
#include "ulmex/drivers/spmi/spmi_queue.h"
#include "ulmex/kernel/heap.h"

using namespace ulmex::spmi;

namespace {

// Translates bits of the block's interrupt banks to vector numbers and back, and calls the
// function attached to a vector. On an interrupt the banks are scanned for one bit that is both
// pending and enabled; it is cleared, then dispatched through a hash map from vectors to handlers.
// ULX_DEV_INIT sets up that map, so it has to come before attaching or dispatching, and the owner
// pointer has to be set before it.
constexpr uint32_t kBankBits = 32;
constexpr uint32_t kFirstOwnPosition = kOwnBank * kBankBits;
constexpr uint32_t kPositions = kBanks * kBankBits;

// Lives on the heap with its address as the map's value, so attaching again can replace the
// contents without changing the map.
struct Handler {
  ULX_interrupt_handler function;
  void* user;
};

ULX_dev_spmi_icu& controller(ULX_device* device) { return *static_cast<ULX_dev_spmi_icu*>(device); }

// A position is the bank times 32 plus the bit. Bank 6 bit 0 is position 192 and becomes 0x100c0;
// bank 7 bit 4 is position 228 and becomes 196, because the slaves' numbers close the gap.
uint32_t vector_at(uint32_t position) {
  if (position / kBankBits == kOwnBank) {
    return ULX_SPMI_OWN_VECTOR | position;
  }
  return position < kFirstOwnPosition ? position : position - kBankBits;
}

uint32_t position_of(uint32_t vector) {
  ULX_ASSERT(vector != ULX_SPMI_NOVECTOR);
  // The inverse of vector_at: 0x100c0 gives 192, 191 stays 191 and 192 becomes 224. Vector 255
  // gives the last position, 287; 256 would give 288 and fail the check below.
  const uint32_t position = vector >= ULX_SPMI_OWN_VECTOR ? vector - ULX_SPMI_OWN_VECTOR
                            : vector < kFirstOwnPosition  ? vector
                                                          : vector + kBankBits;
  const ULX_status status = position < kPositions ? ULX_ST_OK : ULX_ST_INVALID_PARAMETER;
  ULX_REQUIRE(status == ULX_ST_OK);
  return position;
}

Handler* find_handler(ULX_device* icu, uint32_t vector) {
  void* handler = nullptr;
  return ulx_hashmap_lookup(&controller(icu).handlers, vector, &handler) == ULX_ST_OK
             ? static_cast<Handler*>(handler)
             : nullptr;
}

ULX_status start(ULX_dev_spmi_icu& icu) {
  // The window is the owner's, which has mapped it.
  icu.base = icu.owner->base;
  icu.size = icu.owner->size;
  icu.rdi_mapped = true;
  icu.current_vector = ULX_SPMI_NOVECTOR;
  return ulx_hashmap_init(&icu.handlers, nullptr);
}

ULX_status control(ULX_device* device, uint32_t operation, uintptr_t argument, void* out) {
  switch (operation) {
    case ULX_DEV_INIT:
      return start(controller(device));
    default:
      return ulx_dev_control_default<ULX_spmi_icu_methods>(device, operation, argument, out);
  }
}

}  // namespace

ULX_METHOD_TABLE ULX_spmi_icu_methods ULX_dev_spmi_icu_dispatch{{control}};

void ulmex::spmi::handle_block_interrupt(void* argument) {
  auto* icu = static_cast<ULX_dev_spmi_icu*>(argument);
  if (const uint32_t vector = ULX_spmi_icu_get_pending(icu); vector != ULX_SPMI_NOVECTOR) {
    // Cleared before the handler runs, so that an event arriving meanwhile sets the bit again.
    // Clearing afterwards would wipe out that event unseen.
    ULX_spmi_icu_clear(icu, vector);
    ULX_spmi_icu_dispatch(icu, vector);
  }
}

ULX_status ULX_spmi_icu_dispatch(ULX_device* icu, uint32_t vector) {
  const Handler* handler = find_handler(icu, vector);
  // A vector attached with a null function counts as having no handler.
  if (handler == nullptr || handler->function == nullptr) {
    return ULX_ST_NOT_FOUND;
  }
  handler->function(handler->user);
  return ULX_ST_OK;
}

uint32_t ULX_spmi_icu_get_pending(ULX_device* icu) {
  ULX_dev_spmi& spmi = *controller(icu).owner;
  const Queue queue = spmi.config.queue;
  for (unsigned bank = 0; bank < kBanks; ++bank) {
    // The lowest bank wins, and within it the highest bit: 0x12 has a bit width of 5, which
    // selects bit 4.
    if (const uint32_t pending =
            spmi.read(queue.interrupt_status(bank)) & spmi.read(queue.interrupt_enable(bank))) {
      return controller(icu).current_vector =
                 vector_at(bank * kBankBits + std::bit_width(pending) - 1);
    }
  }
  return ULX_SPMI_NOVECTOR;
}

bool ULX_spmi_icu_set_enable(ULX_device* icu, uint32_t vector, bool on) {
  ULX_dev_spmi& spmi = *controller(icu).owner;
  const uint32_t position = position_of(vector);
  const base::Register32 mask = spmi.config.queue.interrupt_enable(position / kBankBits);
  const base::Field bit{.shift = static_cast<uint8_t>(position % kBankBits)};
  // The mask register is shared by 32 vectors, so an interrupt that changed another bit between
  // the read and the write would have its change undone.
  const ULX_interrupt_guard guard;
  spmi.write(mask, bit.Set(spmi.read(mask), on));
  return on;
}

ULX_status ULX_spmi_icu_attach(ULX_device* icu, uint32_t vector, ULX_interrupt_handler function,
                               void* user) {
  ULX_ASSERT(vector != ULX_SPMI_NOVECTOR);
  if (Handler* known = find_handler(icu, vector)) {
    // Keeps an interrupt from calling the new function with the old user pointer, or the reverse.
    const ULX_interrupt_guard guard;
    *known = {function, user};
    return ULX_ST_OK;
  }
  auto* handler = static_cast<Handler*>(ulx_malloc(sizeof(Handler)));
  if (handler == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  *handler = {function, user};
  // Filled in before it is inserted, so a dispatch cannot find it half written. From here the map
  // holds the pointer, unless inserting fails.
  const ULX_status status = ulx_hashmap_insert(&controller(icu).handlers, vector, handler);
  if (ULX_ST_IS_ERROR(status)) {
    ulx_free(handler);
  }
  return status;
}

ULX_status ULX_spmi_icu_clear(ULX_device* icu, uint32_t vector) {
  ULX_dev_spmi& spmi = *controller(icu).owner;
  const uint32_t position = position_of(vector);
  // Zeros leave the bank's other bits alone, so this needs no read first; writing back what was
  // read would clear them too.
  spmi.write(spmi.config.queue.interrupt_status(position / kBankBits),
             base::Bit(position % kBankBits));
  return ULX_ST_OK;
}

bool ULX_spmi_icu_is_pending(ULX_device* icu, uint32_t vector) {
  return ULX_spmi_icu_get_pending(icu) == vector;
}
