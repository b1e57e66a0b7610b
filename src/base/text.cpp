#include "base/text.hpp"

namespace launcher {
namespace {

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

Utf8Sequence decode_utf8(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80)
    return {lead, 1, true};
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0)
      low = 0xA0;
    if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0)
      low = 0x90;
    if (lead == 0xF4)
      high = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size())
      return {0xFFFD, i, false};
    const unsigned char next = byte(i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi)
      return {0xFFFD, i, false};
    value = (value << 6) | (next & 0x3Fu);
  }
  return {value, length, true};
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i]))
      return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Sequence d = decode_utf8(bytes);
    if (!d.valid)
      return false;
    bytes.remove_prefix(d.length);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Sequence d = decode_utf8(bytes);
    if (d.valid) {
      out.append(bytes.substr(0, d.length));
    } else {
      append_utf8(out, 0xFFFD);
    }
    bytes.remove_prefix(d.length);
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view utf8) {
  while (!utf8.empty()) {
    const Utf8Sequence d = decode_utf8(utf8);
    if (!d.valid || !is_unicode_whitespace(d.code_point))
      break;
    utf8.remove_prefix(d.length);
  }
  // Scan backwards to the start of the last sequence.
  while (!utf8.empty()) {
    std::size_t start = utf8.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80 &&
           utf8.size() - start < 4) {
      --start;
    }
    const Utf8Sequence d = decode_utf8(utf8.substr(start));
    if (!d.valid || start + d.length != utf8.size() || !is_unicode_whitespace(d.code_point))
      break;
    utf8.remove_suffix(utf8.size() - start);
  }
  return utf8;
}

std::string message_excerpt(std::string_view text) {
  if (text.size() <= kMessageExcerptBytes)
    return std::string(text);
  const auto continues = [&text](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  std::size_t head = 192;
  while (head > 0 && continues(head))
    --head;
  std::size_t tail = text.size() - 64;
  while (tail < text.size() && continues(tail))
    ++tail;
  std::string excerpt(text.substr(0, head));
  excerpt += "[...]";
  excerpt += text.substr(tail);
  return excerpt;
}

}  // namespace launcher
