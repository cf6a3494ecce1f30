// Pools of the host's memory. A buffer object carries a host buffer from its arrival to its last
// Release, wired into the memory map meanwhile; then the manager sends the memory back or recycles
// it.

#pragma once

#include <atomic>

#include "vrm/buffers/CBufferPool.h"

namespace vrm {

class CBufferPoolDynamicManager;

/// Host addresses, one per plane; planes that a buffer does not have are 0. A length is what the
/// host says the plane holds, 0 where it does not say.
struct sHostPlanes {
  uint64_t address[kMaxPlanes];
  uint64_t length[kMaxPlanes];
};

class CBufferPoolDynamic : public CBufferPool {
 public:
  /// Gets each buffer of an asynchronous pool as it arrives, and retains it to keep it.
  using ArrivalCallback = void (*)(void* client, CBuffer* buffer);

  struct sOptions {
    bool noWiring = false;
    bool synced = false;            // a buffer remembers the message that gives it to the host
    bool perBufferLengths = false;  // unwired by its own sizes rather than the pool's
    bool asynchronous = false;      // arrivals go to the callbacks instead of waiting for Get
  };

  /// Attaches itself to `manager` as `poolId`. Without a geometry, call Configure before buffers
  /// come.
  CBufferPoolDynamic(const char* name, CObject* parent, CBufferPoolDynamicManager* manager,
                     bool cached, uint64_t poolId, uint64_t capacity, sOptions options,
                     uint64_t planes = 0, const uint64_t sizes[] = nullptr,
                     const uint64_t alignments[] = nullptr, const uint64_t strides[] = nullptr);
  /// Waits until every buffer, the free ones too, has been got and released.
  ~CBufferPoolDynamic() override;

  /// Either form of ConfigureInternal, detached from the manager meanwhile.
  template <typename... Geometry>
  void Configure(Geometry... geometry) {
    Detach();
    ConfigureInternal(geometry...);
    Attach();
  }

  /// A host buffer arrives. Answers false, having taken nothing, when every buffer object is taken:
  /// the host has lent more than the pool holds, and waiting would stall the manager's task.
  [[nodiscard]] bool Add(uint64_t tag, const sHostPlanes& planes);
  /// The same, reporting a plane count that is not the pool's.
  [[nodiscard]] bool Add(uint64_t tag, uint64_t blocks, const sHostPlanes& planes);
  void Return(CBuffer* buffer) override;

  /// -1 when the pool is not asynchronous or has all its 16 callbacks.
  int CallbackRegister(ArrivalCallback callback, void* client);
  void CallbackUnregister(ArrivalCallback callback, void* client);

  /// Not while the pool is being destroyed: its buffers must leave it.
  bool IsRecycleModeSupported() const { return !options_.asynchronous && !closing_; }
  bool IsSynced() const { return options_.synced; }
  void Info() const override;

 protected:
  /// Wraps memory that the firmware already has in a buffer that goes to the host like any other.
  /// Null when every buffer object is taken.
  CBuffer* BufferLink(uint64_t tag, uint64_t planes, void* const addresses[],
                      const uint64_t sizes[], const uint64_t strides[], const uint64_t payloads[]);

  /// A pool whose buffers are only ever linked takes none that the host lends: nobody would take
  /// it out again, and the host would not see its memory until the pool goes.
  bool linksOnly_ = false;

 private:
  struct sListener {
    bool operator==(const sListener&) const = default;

    ArrivalCallback callback;
    void* client;
  };
  struct sListeners {
    CPooledResource lock;
    sListener list[16];
    size_t count;
  };

  void Attach();
  void Detach();
  void ArrivalAnnounce();

  CBufferPoolDynamicManager* manager_;
  sOptions options_;
  bool toBeWired_;
  std::unique_ptr<sListeners> listeners_;  // of an asynchronous pool
  uint64_t received_ = 0;
  uint64_t returned_ = 0;
  std::atomic<int> returning_ = 0;  // calls of Return that the destructor must outwait
  std::atomic<bool> closing_ = false;
};

class CBufferPoolDynamicDummy : public CBufferPoolDynamic {
 public:
  CBufferPoolDynamicDummy(const char* name, CObject* parent, CBufferPoolDynamicManager* manager,
                          bool cached, uint64_t poolId, uint64_t capacity, bool noWiring)
      : CBufferPoolDynamic(name, parent, manager, cached, poolId, capacity,
                           {.noWiring = noWiring, .synced = true, .perBufferLengths = true}) {
    linksOnly_ = true;
  }

  using CBufferPoolDynamic::BufferLink;
};

class CVideoBufferPoolDynamic : public CBufferPoolDynamic {
 public:
  CVideoBufferPoolDynamic(const char* name, CObject* parent, CBufferPoolDynamicManager* manager,
                          bool cached, uint64_t poolId, uint64_t capacity, bool noWiring,
                          bool perBufferLengths)
      : CBufferPoolDynamic(name, parent, manager, cached, poolId, capacity,
                           {.noWiring = noWiring, .perBufferLengths = perBufferLengths}) {}
};

class CVideoBufferPoolDynamicDummy : public CVideoBufferPoolDynamic {
 public:
  CVideoBufferPoolDynamicDummy(const char* name, CObject* parent,
                               CBufferPoolDynamicManager* manager, bool cached, uint64_t poolId,
                               uint64_t capacity, bool noWiring)
      : CVideoBufferPoolDynamic(name, parent, manager, cached, poolId, capacity, noWiring, true) {
    linksOnly_ = true;
  }

  using CBufferPoolDynamic::BufferLink;
};

}  // namespace vrm
