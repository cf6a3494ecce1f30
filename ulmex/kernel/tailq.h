// An intrusive tail queue: constant-time append and removal, without allocation.

#pragma once

/// Embedded in each element. `back` is the pointer that leads to the element.
template <class T>
struct ulx_tailq_link {
  T* next = nullptr;
  T** back = nullptr;

  bool is_linked() const { return back != nullptr; }
};

/// A zero-filled queue is empty, so queues need no constructor to have run. Not movable once used.
template <class T, ulx_tailq_link<T> T::*kLink>
class ulx_tailq {
 public:
  struct iterator {
    T* element;

    T* operator*() const { return element; }
    void operator++() { element = next(element); }
    bool operator==(const iterator&) const = default;
  };

  iterator begin() const { return {first_}; }
  iterator end() const { return {nullptr}; }
  bool empty() const { return first_ == nullptr; }
  T* first() const { return first_; }
  static T* next(const T* element) { return (element->*kLink).next; }

  void append(T* element) {
    T** back = empty() ? &first_ : last_;
    element->*kLink = {.next = nullptr, .back = back};
    *back = element;
    last_ = &(element->*kLink).next;
  }

  /// Inserts in front of the first element for which `goes_before` holds, else at the end.
  template <class Predicate>
  void insert_before_first(T* element, Predicate goes_before) {
    for (T* other : *this) {
      if (goes_before(other)) {
        ulx_tailq_link<T>& link = other->*kLink;
        element->*kLink = {.next = other, .back = link.back};
        *link.back = element;
        link.back = &(element->*kLink).next;
        return;
      }
    }
    append(element);
  }

  void remove(T* element) {
    ulx_tailq_link<T>& link = element->*kLink;
    if (link.next != nullptr) {
      (link.next->*kLink).back = link.back;
    } else {
      last_ = link.back;
    }
    *link.back = link.next;
    link.back = nullptr;
  }

 private:
  T* first_ = nullptr;
  T** last_ = nullptr;
};
