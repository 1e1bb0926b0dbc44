#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quillora {

// Which failure it was, for the few a caller words its own way (the batch tool names the option
// that changes the outcome).
enum class ErrorKind { Other, FileExists, NoSuchFace, NotACollection, MarkTooLongForRow };

// What went wrong, in words a user can read.
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Other;
};

// A value, or the error that prevented it (GCC 12 has no std::expected).
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : state_(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : state_(std::in_place_index<1>, std::move(error))
    {
    }

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    [[nodiscard]] const std::string& error() const { return std::get<1>(state_).message; }
    [[nodiscard]] const Error& failure() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

// Success or an error, for calls that return nothing.
using Status = Result<std::monostate>;

inline Status success() { return Status { std::monostate {} }; }

} // namespace quillora
