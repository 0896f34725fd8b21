// How the tool writes names and values that people or the system chose (file names, option
// values) into its messages and its list of paths: one line each, whatever bytes a name holds,
// and nothing a terminal acts on. The same rules as the frei0r door's log lines.
#pragma once

#include <string>
#include <string_view>

namespace ds::preview {

enum class EscapeSet {
  // Control characters (C0, DEL, C1) and bytes that are not UTF-8: for text that may already
  // hold escaped names, such as a command-line library's message around them.
  Controls,
  // Those and the backslash, so that a name holding the text "\x0a" and one holding a newline
  // never print alike: for the list of paths, one a line.
  Line,
  // Those and the quote that ends a name in a message: for 'NAME'.
  Quoted,
};

// `text` with each byte of the set written as \xHH (two lower-case hex digits); every other byte,
// well-formed UTF-8 included, as it is.
std::string escapedText(std::string_view text, EscapeSet set);

}  // namespace ds::preview
