// Length-limited texts of single code page 437 bytes, and the small text
// helpers the screens and the installation share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A text that holds at most N characters: assigning a longer one keeps its
// first N, as the DOS program's fixed-size strings did. Nothing is refused.
template <std::size_t N>
class Text {
 public:
  Text() = default;
  Text(std::string_view s) { Assign(s); }
  Text(const char* s) { Assign(s); }
  Text(const std::string& s) { Assign(s); }
  template <std::size_t M>
  Text(const Text<M>& other) {
    Assign(other.str());
  }

  Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  Text& operator=(const char* s) {
    Assign(s);
    return *this;
  }
  Text& operator=(const std::string& s) {
    Assign(s);
    return *this;
  }
  template <std::size_t M>
  Text& operator=(const Text<M>& other) {
    Assign(other.str());
    return *this;
  }

  static constexpr std::size_t Capacity = N;
  const std::string& str() const { return value_; }
  operator std::string_view() const { return value_; }
  std::size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }
  char operator[](std::size_t i) const { return value_[i]; }
  char back() const { return value_.back(); }

  friend bool operator==(const Text& a, std::string_view b) { return a.value_ == b; }
  friend std::string operator+(const Text& a, std::string_view b) { return a.value_ + std::string(b); }
  friend std::string operator+(std::string_view a, const Text& b) { return std::string(a) + b.value_; }
  friend std::string operator+(const Text& a, const char* b) { return a.value_ + b; }
  friend std::string operator+(const char* a, const Text& b) { return a + b.value_; }
  template <std::size_t M>
  friend std::string operator+(const Text& a, const Text<M>& b) {
    return a.value_ + b.str();
  }

 private:
  void Assign(std::string_view s) { value_.assign(s.substr(0, N)); }
  std::string value_;
};

// The first n characters of s (all of it when shorter).
inline std::string Cut(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

// a-z become A-Z; every other byte, accented letters included, stays.
std::string UpperCase(std::string_view text);

// Canonical directory text: a backslash after the first colon, upper case,
// a final backslash, then cut to maximum characters (so a cut drops the
// trailing backslash first).
std::string NormalizeDirectory(std::string_view text, int maximum);

// Decimal digits of value, with "-" for negatives.
std::string IntToText(int16_t value);
