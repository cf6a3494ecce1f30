// Atomic operations on the plain words of caller-owned kernel objects.

#pragma once

#include <type_traits>

template <class T>
T ulx_atomic_load(const T* word) {
  return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

template <class T>
void ulx_atomic_store(T* word, std::type_identity_t<T> value) {
  __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

/// Stores `desired` if the word holds `expected`, and says whether it did.
template <class T>
bool ulx_atomic_swap_if(T* word, std::type_identity_t<T> expected,
                        std::type_identity_t<T> desired) {
  return __atomic_compare_exchange_n(word, &expected, desired, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE);
}
