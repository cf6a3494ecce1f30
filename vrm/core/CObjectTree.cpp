#include "vrm/core/CObjectTree.h"

#include <utility>

#include "vrm/core/CObject.h"

namespace vrm {
namespace {

CObjectTree::LockFunction MutexGet;
CObjectTree::LockFunction MutexGive;
long mutexHandle;

}  // namespace

int vrmFirstCheck() {
  static bool checked;
  return !std::exchange(checked, true);
}

CObjectTree::Guard::Guard() {
  if (MutexGet != nullptr) {
    MutexGet(mutexHandle);
  }
}

CObjectTree::Guard::~Guard() {
  if (MutexGive != nullptr) {
    MutexGive(mutexHandle);
  }
}

CObjectTree* CObjectTree::Base() {
  // Never destroyed, so that it outlives every static object that hangs under it.
  union Immortal {
    constexpr Immortal() : node() {}
    ~Immortal() {}
    CObjectTree node;
  };
  static constinit Immortal base;
  return &base.node;
}

void CObjectTree::Initialize(LockFunction lock, LockFunction unlock, long handle) {
  MutexGet = lock;
  MutexGive = unlock;
  mutexHandle = handle;
}

CObjectTree::CObjectTree(CObject* owner, CObjectTree* parent)
    : object_(owner), parent_(parent != nullptr ? parent : Base()) {
  if (vrmFirstCheck()) {
    Initialize(nullptr, nullptr, 0);
  }
  Guard guard;
  nextSibling_ = std::exchange(parent_->firstChild_, this);
  ++parent_->childCount_;
}

CObjectTree::~CObjectTree() {
  Unlink();
  // The lock is not held across a child's destructor: that may wait for a task which needs it.
  while (CObjectTree* child = Child(0)) {
    delete child->object_;
  }
}

void CObjectTree::Unlink() {
  Guard guard;
  CObjectTree** link = &parent_->firstChild_;
  while (*link != this) {
    link = &(*link)->nextSibling_;
  }
  *link = nextSibling_;
  --parent_->childCount_;
}

CObjectTree* CObjectTree::Child(int index) const {
  Guard guard;
  CObjectTree* child = index >= 0 ? firstChild_ : nullptr;
  for (; child != nullptr && index > 0; --index) {
    child = child->nextSibling_;
  }
  return child;
}

CObjectTree* CObjectTree::Match(Predicate predicate, void* user) const {
  Guard guard;
  return MatchInternal(predicate, user);
}

CObjectTree* CObjectTree::MatchInternal(Predicate predicate, void* user) const {
  for (CObjectTree* child = firstChild_; child != nullptr; child = child->nextSibling_) {
    if (predicate(child->object_, user) == 0) {
      return child;
    }
    if (CObjectTree* found = child->MatchInternal(predicate, user)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace vrm
