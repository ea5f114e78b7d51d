#pragma once
// A strict reader of JSON (RFC 8259) for the tests and the fuzz targets:
// exactly one value, optionally between blanks; strings with only JSON's
// escapes, no raw control characters and valid UTF-8 (no overlong forms,
// no surrogates, nothing above U+10FFFF). What it reads comes back as a
// small tree, so a test can look at the members, not only at validity.
//
// Standard library only, so the processing suite (also built for Windows),
// the broker tests and the fuzz targets share it.

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "processing/AsciiCase.h"

namespace strictjson {
// A JSON value.
struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool boolean = false;
  double number = 0;
  bool integer = false; // the number was written without fraction or exponent
  std::string text;
  std::vector<Json> items;
  // An object's members in order, duplicates kept: names[i] is values[i]'s.
  std::vector<std::string> names;
  std::vector<Json> values;

  const Json* Member(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name)
        return &values[i];
    return nullptr;
  }
  std::optional<std::string> String(std::string_view name) const {
    const Json* m = Member(name);
    if (!m || m->type != Type::String)
      return std::nullopt;
    return m->text;
  }
};

class JsonReader {
public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  // The value, or nothing with |error| set when the text is not exactly
  // one JSON value (RFC 8259), UTF-8 included.
  std::optional<Json> Read(std::string* error) {
    Json v;
    Space();
    if (!Value(v, 0)) {
      if (error)
        *error = error_ + " at byte " + std::to_string(at_);
      return std::nullopt;
    }
    Space();
    if (at_ != s_.size()) {
      if (error)
        *error = "text after the value at byte " + std::to_string(at_);
      return std::nullopt;
    }
    return v;
  }

private:
  bool Fail(const char* why) {
    error_ = why;
    return false;
  }
  void Space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r'))
      ++at_;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word)
      return Fail("unknown literal");
    at_ += word.size();
    return true;
  }
  bool Value(Json& v, int depth) {
    if (depth > 32)
      return Fail("nested too deep");
    if (at_ >= s_.size())
      return Fail("value expected");
    char c = s_[at_];
    if (c == '{')
      return Object(v, depth);
    if (c == '[')
      return Array(v, depth);
    if (c == '"') {
      v.type = Json::Type::String;
      return String(v.text);
    }
    if (c == 't') {
      v.type = Json::Type::Bool;
      v.boolean = true;
      return Literal("true");
    }
    if (c == 'f') {
      v.type = Json::Type::Bool;
      return Literal("false");
    }
    if (c == 'n')
      return Literal("null");
    return Number(v);
  }
  bool Object(Json& v, int depth) {
    v.type = Json::Type::Object;
    ++at_;
    Space();
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return true;
    }
    while (true) {
      Space();
      std::string name;
      if (at_ >= s_.size() || s_[at_] != '"' || !String(name))
        return Fail("member name expected");
      Space();
      if (at_ >= s_.size() || s_[at_] != ':')
        return Fail("':' expected");
      ++at_;
      Space();
      Json member;
      if (!Value(member, depth + 1))
        return false;
      v.names.push_back(std::move(name));
      v.values.push_back(std::move(member));
      Space();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == '}') {
        ++at_;
        return true;
      }
      return Fail("',' or '}' expected");
    }
  }
  bool Array(Json& v, int depth) {
    v.type = Json::Type::Array;
    ++at_;
    Space();
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return true;
    }
    while (true) {
      Space();
      Json item;
      if (!Value(item, depth + 1))
        return false;
      v.items.push_back(std::move(item));
      Space();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == ']') {
        ++at_;
        return true;
      }
      return Fail("',' or ']' expected");
    }
  }
  static void PutUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  // One UTF-8 sequence starting at at_, copied to |out|.
  bool Utf8(std::string& out) {
    unsigned char c = static_cast<unsigned char>(s_[at_]);
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xC2 && c <= 0xDF ? 1 : 0;
    if (n == 0)
      return Fail("not UTF-8");
    unsigned long cp = c & (n == 1 ? 0x1F : n == 2 ? 0x0F : 0x07);
    for (std::size_t k = 1; k <= n; ++k) {
      if (at_ + k >= s_.size())
        return Fail("not UTF-8");
      unsigned char d = static_cast<unsigned char>(s_[at_ + k]);
      if ((d & 0xC0) != 0x80)
        return Fail("not UTF-8");
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return Fail("not UTF-8");
    out.append(s_.substr(at_, n + 1));
    at_ += n + 1;
    return true;
  }
  bool String(std::string& out) {
    ++at_; // the opening quote
    while (true) {
      if (at_ >= s_.size())
        return Fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20)
        return Fail("control character in a string");
      if (c >= 0x80) {
        if (!Utf8(out))
          return false;
        continue;
      }
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        ++at_;
        continue;
      }
      if (++at_ >= s_.size())
        return Fail("unterminated escape");
      char e = s_[at_++];
      switch (e) {
      case '"':
      case '\\':
      case '/':
        out.push_back(e);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        unsigned long cp = 0;
        if (!FourHex(cp))
          return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned long low = 0;
          if (s_.substr(at_, 2) != "\\u")
            return Fail("lone surrogate");
          at_ += 2;
          if (!FourHex(low) || low < 0xDC00 || low > 0xDFFF)
            return Fail("lone surrogate");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return Fail("lone surrogate");
        }
        PutUtf8(out, cp);
        break;
      }
      default:
        return Fail("unknown escape");
      }
    }
  }
  bool FourHex(unsigned long& cp) {
    if (at_ + 4 > s_.size())
      return Fail("short \\u escape");
    for (int i = 0; i < 4; ++i) {
      int h = processing::HexDigitValue(s_[at_ + i]);
      if (h < 0)
        return Fail("bad \\u escape");
      cp = cp * 16 + static_cast<unsigned long>(h);
    }
    at_ += 4;
    return true;
  }
  bool Number(Json& v) {
    const std::size_t start = at_;
    auto digits = [&] {
      std::size_t from = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9')
        ++at_;
      return at_ - from;
    };
    if (at_ < s_.size() && s_[at_] == '-')
      ++at_;
    if (at_ < s_.size() && s_[at_] == '0')
      ++at_;
    else if (digits() == 0)
      return Fail("number expected");
    bool integer = true;
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      integer = false;
      if (digits() == 0)
        return Fail("digits expected after '.'");
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      integer = false;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-'))
        ++at_;
      if (digits() == 0)
        return Fail("digits expected in the exponent");
    }
    v.type = Json::Type::Number;
    v.integer = integer;
    std::from_chars(s_.data() + start, s_.data() + at_, v.number);
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
  std::string error_;
};

} // namespace strictjson
