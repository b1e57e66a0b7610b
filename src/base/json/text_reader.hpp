#pragma once
// The byte-level part of the JSON reader, shared by the generic document reader
// and the typed record readers. It walks one text once and records the first
// fault with the place where reading stopped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/reader.hpp"

namespace launcher::json {

// Documents nested deeper than this are refused rather than risking the stack;
// record readers never come near it and skipped values do not count.
inline constexpr int kDepthLimit = 128;

inline constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// A number as the reader classifies it: non-negative whole numbers that fit
// are unsigned, negative ones that fit are signed, everything else a double.
struct Number {
  enum class Kind { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0.0;
};

// "integer `5`", "integer `-1`" or "floating point `1.5`".
std::string describe_number(const Number& number);
// "string \"…\"": the text quoted with the reader's escapes for unprintable characters.
std::string describe_text(std::string_view text);
// A float for messages: plain decimal, shortest digits, ".0" when whole.
void append_float_plain(std::string& out, double value);
// A float for JSON output: shortest digits, ".0" when whole, exponent for very
// large or small magnitudes.
void append_float_json(std::string& out, double value);

// What has_next_element found.
enum class Next { Element, End, Failed };

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Skips blanks and gives the next byte without taking it, or -1 at the end.
  int peek_after_blanks() {
    skip_blanks();
    return peek();
  }
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void bump() { ++pos_; }

  // Record the fault at the current place, or just after the byte that was
  // looked at and refused. Both return false so that callers can return them.
  bool fail_here(std::string message);
  bool fail_peek(std::string message);
  JsonError error() const;

  // The rest of null/true/false after its first byte.
  bool expect_ident(std::string_view rest);
  // A string whose opening quote has been taken; decoded onto the end of out.
  bool parse_string(std::string& out);
  // A member name whose opening quote has been taken; the view lives until the next key.
  bool parse_key(std::string_view& key);
  // A number starting at the current byte ('-' or a digit).
  bool parse_number(Number& out);
  // Any well-formed value, passed over without building it and without depth limit.
  bool skip_value();
  // How many elements the array whose opening bracket was just taken holds,
  // and how many bytes of text they take up to its closing bracket, found by
  // passing over them. When it is not well formed, the elements and bytes
  // before the fault, which the reading that follows then finds. Leaves the
  // place as it was.
  struct ArrayExtent {
    std::size_t elements = 0;
    std::size_t bytes = 0;
    bool well_formed = true;
  };
  ArrayExtent measure_array();

  // Separators of arrays: whether another element follows the current place.
  Next has_next_element(bool& first);
  // The closing bracket after the last element that a record wanted.
  bool end_array();
  // Object members: the name of the next member (opening quote checked), or End.
  Next next_key(bool& first, std::string_view& key);
  bool expect_colon();
  // Only blanks may follow the document's value.
  bool end_document();

  // The fault for a value of the wrong JSON type, the current byte being its
  // first (blanks skipped, not at the end). Reads scalars to name them.
  bool fail_invalid_type(std::string_view wanted);
  // Reads an unsigned integer no larger than max; wanted is "u16", "u32" or "u64".
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view wanted);
  bool read_string_value(std::string& out);
  bool read_bool_value(bool& out);

  // A generic value of any shape.
  bool parse_any(JsonValue& out);

 private:
  void skip_blanks();
  template <bool Store>
  bool scan_string(std::string* out);
  bool scan_number(Number* out);
  bool decode_hex(std::uint32_t& out);
  bool scan_escape(std::string* out, bool strict);
  bool check_utf8();
  bool parse_any_at(JsonValue& out, int depth_left);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string message_;
  std::size_t error_pos_ = 0;
  std::string key_;
  std::string frames_;
};

}  // namespace launcher::json
