// A function with its user word, usually made from a method: `Bind<&Link::onTimeout>(this)`.
#pragma once

namespace lumo {

template <typename Signature>
struct Callback;

template <typename Result, typename... Arguments>
struct Callback<Result(Arguments...)> {
  Result (*function)(void* user, Arguments...) = nullptr;
  void* user = nullptr;

  explicit operator bool() const { return function != nullptr; }
  Result operator()(Arguments... arguments) const { return function(user, arguments...); }
  bool operator==(const Callback&) const = default;
};

template <typename Method>
struct MethodTraits;

template <typename Class, typename Result, typename... Arguments>
struct MethodTraits<Result (Class::*)(Arguments...)> {
  using Owner = Class;
  using Bound = Callback<Result(Arguments...)>;

  template <auto kMethod>
  static Result Call(void* object, Arguments... arguments) {
    return (static_cast<Class*>(object)->*kMethod)(arguments...);
  }
};

/// The method as a plain function that takes the object as its user word.
template <auto kMethod>
inline constexpr auto Trampoline = &MethodTraits<decltype(kMethod)>::template Call<kMethod>;

template <auto kMethod>
constexpr auto Bind(typename MethodTraits<decltype(kMethod)>::Owner* object) {
  return typename MethodTraits<decltype(kMethod)>::Bound{Trampoline<kMethod>, object};
}

}  // namespace lumo
