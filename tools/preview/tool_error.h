// A failure the tool reports as one line and ends with.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tools/preview/name_escaping.h"

namespace ds::preview {

inline constexpr int ExitFailure = 1;  // files, pictures, rendering
inline constexpr int ExitUsage = 2;    // the command line itself is wrong
// A run stopped by a signal ends with this plus the signal's number: 130 for SIGINT, 143 for
// SIGTERM, as a shell reports a program the signal killed.
inline constexpr int ExitSignalBase = 128;

// A file's name or a value as messages show it: in single quotes, with control characters, bytes
// that are not UTF-8, the backslash and the quote written \xHH (name_escaping.h). Built by
// appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "'" + text + "'".
inline std::string quotedName(const std::filesystem::path& name) {
  std::string quotedText(1, '\'');
  quotedText += escapedText(name.native(), EscapeSet::Quoted);
  quotedText += '\'';
  return quotedText;
}

// What the system says an errno value means, for the tail of a message.
inline std::string systemMessage(int error) {
  return std::error_code(error, std::generic_category()).message();
}

class ToolError : public std::runtime_error {
 public:
  ToolError(int exitStatus, const std::string& message)
      : std::runtime_error(message), exitStatus_(exitStatus) {}
  int exitStatus() const { return exitStatus_; }

 private:
  int exitStatus_;
};

}  // namespace ds::preview
