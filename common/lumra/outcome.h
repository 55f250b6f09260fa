#pragma once
// A value or an error text: how every layer of both programs reports failure. Errors are values; no exception
// crosses a layer, and no function answers an error through an out-parameter, errno or an optional text.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lumra {

// Value of operations that succeed with nothing to say.
using Nothing = std::monostate;

template <class T>
class [[nodiscard]] Outcome {
  public:
    static Outcome success(T value) { return Outcome(std::in_place_index<0>, std::move(value)); }
    static Outcome failure(std::string error) { return Outcome(std::in_place_index<1>, std::move(error)); }

    bool ok() const { return state_.index() == 0; }
    const T& value() const& { return std::get<0>(state_); }
    T& value() & { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const std::string& error() const { return std::get<1>(state_); }

  private:
    template <std::size_t I, class V>
    Outcome(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}

    std::variant<T, std::string> state_;
};

// The success of an operation that has no value.
inline Outcome<Nothing> succeeded() {
    return Outcome<Nothing>::success({});
}

}  // namespace lumra
