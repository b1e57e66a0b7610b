#pragma once
// The blanks of JSON text: what a reader passes over between tokens, and how
// to tell them apart from the bytes that matter in text read byte by byte.
namespace launcher::json {

inline bool is_blank(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Decides, byte by byte in order, which bytes of a JSON text are kept: every
// byte but the blanks outside strings, so that a document costs its
// significant bytes however deeply it is indented. One blank is kept after
// anything but a bracket, a brace, a comma, a colon or a quotation mark, so
// that two tokens never run into one ("2 3" stays two numbers) and a reader
// stops at the same byte in the kept text as in the whole. The byte before a
// dropped blank is then always ASCII: the kept text is valid UTF-8 exactly
// when the whole text is, as no two halves of a broken sequence are joined.
class BlankDropper {
 public:
  bool keeps(char c) {
    if (in_string_) {
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        in_string_ = false;
      previous_ = c;
      return true;
    }
    if (is_blank(c) && ends_a_token(previous_))
      return false;
    in_string_ = c == '"';
    previous_ = c;
    return true;
  }

 private:
  // The last kept byte ends a token by itself (or is a blank already kept).
  static bool ends_a_token(char c) {
    return is_blank(c) || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':' ||
           c == '"';
  }

  bool in_string_ = false;
  bool escaped_ = false;
  char previous_ = ' ';  // at the start, blanks go like those after a token
};

}  // namespace launcher::json
