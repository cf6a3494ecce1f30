// The tree in which every CObject has a node. Objects without a parent hang under the base node.

#pragma once

#include <cstdint>

namespace vrm {

class CObject;

class CObjectTree {
 public:
  using LockFunction = void (*)(long handle);
  /// Answers 0 for the object that is looked for.
  using Predicate = int (*)(CObject* object, void* user);

  /// Holds the tree still for a scope. May nest.
  class Guard {
   public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
  };

  /// Becomes the first child of `parent`, or of the base node when that is null.
  CObjectTree(CObject* owner, CObjectTree* parent);
  /// Deletes the objects of the whole subtree, newest first.
  ~CObjectTree();
  CObjectTree(const CObjectTree&) = delete;
  CObjectTree& operator=(const CObjectTree&) = delete;

  static CObjectTree* Base();
  /// Installs the lock, which must be recursive; nulls remove it.
  static void Initialize(LockFunction lock, LockFunction unlock, long handle);

  CObject* Object() const { return object_; }
  CObjectTree* Parent() const { return parent_; }
  int ChildTot() const { return childCount_; }
  /// Child 0 is the newest; null past the last.
  CObjectTree* Child(int index) const;

  /// The first node below this one, depth first and parents before children, that `predicate`
  /// accepts.
  CObjectTree* Match(Predicate predicate, void* user) const;
  /// The same for a caller that holds the lock.
  CObjectTree* MatchInternal(Predicate predicate, void* user) const;

 private:
  constexpr CObjectTree() = default;
  void Unlink();

  CObject* object_ = nullptr;
  CObjectTree* parent_ = nullptr;
  CObjectTree* firstChild_ = nullptr;
  CObjectTree* nextSibling_ = nullptr;
  int childCount_ = 0;
};

/// 1 on the first call in the life of the image, 0 ever after.
int vrmFirstCheck();

}  // namespace vrm
