#pragma once
// Errors are values: every fallible operation returns Result<T, E>.
// E defaults to Error, a display text that may reach the page or the user verbatim.
//
// Results compose like std::expected: and_then() continues with the value,
// transform() maps it, transform_error() maps the error, or_else() recovers, and
// value_or() ends the chain. A failure passes through every step untouched.

#include <cassert>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestav {

// The project's error types, and how they relate: Error is the one general error, a
// display text plus, where a caller decides by it, its kind (and for UnknownVariant the
// name the reader did not know). update::UpdaterError is self-update's own (its kinds
// have fixed display texts, which reach the page in the "ERROR" status event), and
// update::HttpFailure the HTTP client's (the stage it failed at, for check and download
// to turn into an UpdaterError). Decide by kind or stage, never by reading a text.
enum class ErrorKind {
  Other,
  UnknownVariant,  // a name the reader does not know ("unknown variant `x`, expected ...")
};

struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::Other;
  std::string unknownName = {};  // UnknownVariant: the name the reader does not know
  bool operator==(const Error&) const = default;
};

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}
inline Failure<Error> fail(std::string text) { return {Error{std::move(text)}}; }
inline Failure<Error> fail(const char* text) { return {Error{text}}; }

template <class T, class E = Error>
class Result;

namespace detail {
template <class R>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<Result<T, E>> : std::true_type {};

}  // namespace detail

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  requires std::is_constructible_v<E, F&&> Result(Failure<F> failure)
      : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& {
    assert(!ok());
    return std::get<1>(state_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(state_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return ok() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
  }

  // f(T) -> Result<U, E>.
  template <class F>
  auto and_then(F&& f) && {
    using Next = std::remove_cvref_t<std::invoke_result_t<F, T&&>>;
    static_assert(detail::IsResult<Next>::value, "and_then() needs a function that returns a Result");
    if (!ok()) return Next(Failure<E>{std::move(*this).error()});
    return std::invoke(std::forward<F>(f), std::move(*this).value());
  }
  template <class F>
  auto and_then(F&& f) const& {
    using Next = std::remove_cvref_t<std::invoke_result_t<F, const T&>>;
    static_assert(detail::IsResult<Next>::value, "and_then() needs a function that returns a Result");
    if (!ok()) return Next(Failure<E>{error()});
    return std::invoke(std::forward<F>(f), value());
  }

  // f(T) -> U; the result holds U, or the same error.
  template <class F>
  auto transform(F&& f) && {
    using U = std::remove_cvref_t<std::invoke_result_t<F, T&&>>;
    if (!ok()) return Result<U, E>(Failure<E>{std::move(*this).error()});
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f), std::move(*this).value());
      return Result<void, E>();
    } else {
      return Result<U, E>(std::invoke(std::forward<F>(f), std::move(*this).value()));
    }
  }
  template <class F>
  auto transform(F&& f) const& {
    using U = std::remove_cvref_t<std::invoke_result_t<F, const T&>>;
    if (!ok()) return Result<U, E>(Failure<E>{error()});
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f), value());
      return Result<void, E>();
    } else {
      return Result<U, E>(std::invoke(std::forward<F>(f), value()));
    }
  }

  // f(E) -> G; the result holds the same value, or the error G.
  template <class F>
  auto transform_error(F&& f) && {
    using G = std::remove_cvref_t<std::invoke_result_t<F, E&&>>;
    if (ok()) return Result<T, G>(std::move(*this).value());
    return Result<T, G>(Failure<G>{std::invoke(std::forward<F>(f), std::move(*this).error())});
  }

  // f(E) -> Result<T, G>: a chance to recover from the error.
  template <class F>
  auto or_else(F&& f) && {
    using Next = std::remove_cvref_t<std::invoke_result_t<F, E&&>>;
    static_assert(detail::IsResult<Next>::value, "or_else() needs a function that returns a Result");
    if (ok()) return Next(std::move(*this).value());
    return std::invoke(std::forward<F>(f), std::move(*this).error());
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F>
  requires std::is_constructible_v<E, F&&> Result(Failure<F> failure)
      : error_(E(std::move(failure.error))), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const& {
    assert(!ok_);
    return error_;
  }
  E&& error() && {
    assert(!ok_);
    return std::move(error_);
  }

  // f() -> Result<U, E>.
  template <class F>
  auto and_then(F&& f) && {
    using Next = std::remove_cvref_t<std::invoke_result_t<F>>;
    static_assert(detail::IsResult<Next>::value, "and_then() needs a function that returns a Result");
    if (!ok_) return Next(Failure<E>{std::move(error_)});
    return std::invoke(std::forward<F>(f));
  }
  // f() -> U.
  template <class F>
  auto transform(F&& f) && {
    using U = std::remove_cvref_t<std::invoke_result_t<F>>;
    if (!ok_) return Result<U, E>(Failure<E>{std::move(error_)});
    if constexpr (std::is_void_v<U>) {
      std::invoke(std::forward<F>(f));
      return Result<void, E>();
    } else {
      return Result<U, E>(std::invoke(std::forward<F>(f)));
    }
  }
  template <class F>
  auto transform_error(F&& f) && {
    using G = std::remove_cvref_t<std::invoke_result_t<F, E&&>>;
    if (ok_) return Result<void, G>();
    return Result<void, G>(Failure<G>{std::invoke(std::forward<F>(f), std::move(error_))});
  }
  template <class F>
  auto or_else(F&& f) && {
    using Next = std::remove_cvref_t<std::invoke_result_t<F, E&&>>;
    if (ok_) return Next();
    return std::invoke(std::forward<F>(f), std::move(error_));
  }

 private:
  E error_{};
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace kestav
