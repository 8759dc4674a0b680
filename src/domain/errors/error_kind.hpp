// The kind-carrying application error of the desktop layer: one of seven
// kinds plus a text. It displays as its text alone, with no prefix. The
// command boundary maps the kind to the front end's error code.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace ferrovane::domain::errors {

class ErrorKind : public std::exception {
 public:
  enum class Kind : std::uint8_t {
    Internal,
    NotFound,
    Validation,
    Unauthorized,
    Forbidden,
    Conflict,
    Transient
  };
  static constexpr std::array<std::string_view, 7> kKindNames = {
      "Internal", "NotFound", "Validation", "Unauthorized", "Forbidden", "Conflict", "Transient"};

  ErrorKind(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  static ErrorKind internal(std::string text) { return {Kind::Internal, std::move(text)}; }
  static ErrorKind not_found(std::string text) { return {Kind::NotFound, std::move(text)}; }
  static ErrorKind validation(std::string text) { return {Kind::Validation, std::move(text)}; }
  static ErrorKind unauthorized(std::string text) { return {Kind::Unauthorized, std::move(text)}; }
  static ErrorKind forbidden(std::string text) { return {Kind::Forbidden, std::move(text)}; }
  static ErrorKind conflict(std::string text) { return {Kind::Conflict, std::move(text)}; }
  static ErrorKind transient(std::string text) { return {Kind::Transient, std::move(text)}; }

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] std::string_view kind_name() const noexcept {
    return kKindNames[static_cast<std::size_t>(kind_)];
  }
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

 private:
  Kind kind_;
  std::string text_;
};

}  // namespace ferrovane::domain::errors
