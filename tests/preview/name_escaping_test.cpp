// Names and values in the tool's messages and path list: one line each, nothing a terminal acts
// on, and no two names that print alike.
#include "tools/preview/name_escaping.h"

#include <gtest/gtest.h>

#include <string>

namespace ds::preview {
namespace {

TEST(NameEscaping, EachSetEscapesItsBytesAndKeepsUtf8) {
  const struct {
    std::string text;
    std::string controls, line, quoted;  // as each set writes it
  } cases[] = {
      {"clip été €.png", "clip été €.png", "clip été €.png", "clip été €.png"},
      {"a\nb.mkv", "a\\x0ab.mkv", "a\\x0ab.mkv", "a\\x0ab.mkv"},
      {"\x1b[31mred\t\x7f", "\\x1b[31mred\\x09\\x7f", "\\x1b[31mred\\x09\\x7f",
       "\\x1b[31mred\\x09\\x7f"},
      {std::string("nul\0.png", 8), "nul\\x00.png", "nul\\x00.png", "nul\\x00.png"},
      // C1 controls (NEL, CSI) are UTF-8, but terminals act on them.
      {"\xc2\x85\xc2\x9b\xc2\xa0", "\\xc2\\x85\\xc2\\x9b\xc2\xa0", "\\xc2\\x85\\xc2\\x9b\xc2\xa0",
       "\\xc2\\x85\\xc2\\x9b\xc2\xa0"},
      // Bytes that are not UTF-8, one by one: stray, cut short, overlong, a surrogate, past
      // U+10FFFF; the byte after a bad lead is looked at afresh.
      {"\xff\xc3", "\\xff\\xc3", "\\xff\\xc3", "\\xff\\xc3"},
      {"\xc0\xaf"
       "a",
       "\\xc0\\xafa", "\\xc0\\xafa", "\\xc0\\xafa"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xc3"
       "a",
       "\\xc3a", "\\xc3a", "\\xc3a"},
      // The backslash, so that a name holding "\x0a" never prints as one holding a newline; the
      // quote only where it would end a quoted name.
      {"back\\x0a", "back\\x0a", "back\\x5cx0a", "back\\x5cx0a"},
      {"Bob's.png", "Bob's.png", "Bob's.png", "Bob\\x27s.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escapedText(c.text, EscapeSet::Controls), c.controls) << c.text;
    EXPECT_EQ(escapedText(c.text, EscapeSet::Line), c.line) << c.text;
    EXPECT_EQ(escapedText(c.text, EscapeSet::Quoted), c.quoted) << c.text;
  }
}

}  // namespace
}  // namespace ds::preview
