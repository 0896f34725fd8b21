/*
 * Turns a small subset of YAML into a tree of YamlNode, and reads whole files into strings.
 * Parsing takes two passes: the constructor cuts the document into numbered lines with their
 * indentation, dropping blanks and comments, then recursive descent walks those lines through one
 * shared cursor, position_. Indentation decides where a block ends: a block method stops at the
 * first line that does not fit and leaves it to its caller. Failures carry the line number
 * recorded in the first pass.
 */
#include "tests/package/description_files.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ds::package::test {

namespace {

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// ---- YAML ----------------------------------------------------------------------------------

struct YamlLine {
  int number;
  int indent;
  std::string text;  // without the indentation and trailing blanks
};

bool isSequenceLine(std::string_view text) { return text == "-" || text.starts_with("- "); }

// Where the key of "key: value" or "key:" ends; npos when the text is no mapping entry.
size_t keyEnd(std::string_view text) {
  // A quoted text is taken as a scalar even if it holds a colon. Elsewhere the colon must end the
  // text or precede a space, so "a: b" gives 1 while "a:b" gives npos.
  if (text.empty() || text.front() == '"' || text.front() == '\'') return std::string_view::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ':' && (i + 1 == text.size() || text[i + 1] == ' ')) return i;
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == '#') break;
  }
  return std::string_view::npos;
}

class YamlParser {
 public:
  explicit YamlParser(std::string_view document) {
    int number = 0;
    size_t start = 0;
    // With <=, a document ending in a newline yields one last empty line, which is skipped as
    // blank; start then becomes size + 1 and ends the loop.
    while (start <= document.size()) {
      size_t end = document.find('\n', start);
      if (end == std::string_view::npos) end = document.size();
      std::string_view raw = document.substr(start, end - start);
      start = end + 1;
      ++number;
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      const size_t indent = raw.find_first_not_of(' ');
      if (indent == std::string_view::npos) continue;
      // Past this check raw[indent] is neither space nor tab, so the trimmed text is never empty
      // and front() below is valid.
      if (raw[indent] == '\t') fail(number, "a tab in the indentation");
      const std::string_view text = trimmed(raw);
      if (text.front() == '#' || text == "---" || text == "...") continue;
      lines_.push_back({number, static_cast<int>(indent), std::string(text)});
    }
  }

  YamlNode parseDocument() {
    if (lines_.empty()) fail(0, "an empty document");
    YamlNode root = parseBlock(lines_.front().indent);
    // The root block returns at a line it cannot place, such as one indented less than the first,
    // so leftover lines mean the document was not read whole.
    if (position_ != lines_.size()) fail(lines_[position_].number, "text after the document");
    return root;
  }

 private:
  [[noreturn]] static void fail(int lineNumber, const std::string& what) {
    throw std::runtime_error("YAML line " + std::to_string(lineNumber) + ": " + what);
  }

  bool more() const { return position_ < lines_.size(); }
  const YamlLine& current() const { return lines_[position_]; }

  YamlNode parseBlock(int indent) {
    return isSequenceLine(current().text) ? parseSequence(indent) : parseMapping(indent);
  }

  YamlNode parseMapping(int indent) {
    YamlNode node;
    node.kind = YamlNode::Kind::Mapping;
    while (more() && current().indent == indent && !isSequenceLine(current().text)) {
      const YamlLine line = current();
      ++position_;
      const size_t colon = keyEnd(line.text);
      if (colon == std::string_view::npos) fail(line.number, "expected 'key: value'");
      const std::string key(trimmed(std::string_view(line.text).substr(0, colon)));
      const std::string_view rest = trimmed(std::string_view(line.text).substr(colon + 1));
      if (node.find(key) != nullptr) fail(line.number, "the key '" + key + "' twice");

      YamlNode value;
      // The "-" makes no difference here, because blockScalar never adds a final newline.
      if (rest == ">" || rest == ">-" || rest == "|" || rest == "|-") {
        value.scalar = blockScalar(indent, rest.front() == '|');
      } else if (rest.empty() || rest.front() == '#') {
        // A sequence may stand at the same indentation as its key: "values:" at 4 followed by "-
        // a" at 4 belongs together. A mapping must be deeper. With neither, the value stays an
        // empty scalar.
        const bool nested =
            more() && (current().indent > indent ||
                       (current().indent == indent && isSequenceLine(current().text)));
        if (nested) value = parseBlock(current().indent);
      } else {
        value.scalar = scalar(rest, line.number);
      }
      node.entries.push_back({key, std::move(value)});
      // A deeper line here was not taken by the value, for example a plain scalar continued on a
      // second line, which is not supported.
      if (more() && current().indent > indent) fail(current().number, "unexpected indentation");
    }
    return node;
  }

  YamlNode parseSequence(int indent) {
    YamlNode node;
    node.kind = YamlNode::Kind::Sequence;
    while (more() && current().indent == indent && isSequenceLine(current().text)) {
      // A reference, because the line may be rewritten below. It stays valid after position_ moves
      // on, since lines_ does not grow once the constructor is done.
      YamlLine& line = lines_[position_];
      const std::string_view afterDash = std::string_view(line.text).substr(1);
      const size_t contentOffset = afterDash.find_first_not_of(' ');
      YamlNode item;
      if (contentOffset == std::string_view::npos) {
        ++position_;
        if (more() && current().indent > indent) item = parseBlock(current().indent);
      } else if (keyEnd(afterDash.substr(contentOffset)) != std::string_view::npos) {
        // "- key: value" opens a mapping whose entries line up with that key.
        line.indent += 1 + static_cast<int>(contentOffset);
        // The cursor stays put so that parseMapping reads this same line again without its dash.
        // For "- key: value" at indentation 2, contentOffset is 1 and the indentation becomes 4,
        // where the item's further keys stand.
        line.text = std::string(afterDash.substr(contentOffset));
        item = parseMapping(line.indent);
      } else {
        ++position_;
        item.scalar = scalar(afterDash.substr(contentOffset), line.number);
      }
      node.items.push_back(std::move(item));
      if (more() && current().indent > indent) fail(current().number, "unexpected indentation");
    }
    return node;
  }

  // The lines of a folded (>) or literal (|) scalar: every following line indented deeper.
  std::string blockScalar(int parentIndent, bool literal) {
    std::string value;
    // Blank lines were dropped and indentation stripped beforehand, so lines "a" and "b" give "a
    // b" when folded and "a", newline, "b" when literal.
    while (more() && current().indent > parentIndent) {
      if (!value.empty()) value += literal ? '\n' : ' ';
      value += current().text;
      ++position_;
    }
    return value;
  }

  // The text must not be empty, as front() is read at once; both callers pass at least one
  // character.
  static std::string scalar(std::string_view text, int lineNumber) {
    const char quote = text.front();
    if (quote != '"' && quote != '\'') {
      // Only a "#" after a space starts a comment, so "a#b" is kept whole. Without one, find gives
      // npos and substr takes everything.
      const size_t comment = text.find(" #");
      return std::string(trimmed(text.substr(0, comment)));
    }
    std::string value;
    size_t i = 1;
    for (;; ++i) {
      if (i >= text.size()) fail(lineNumber, "an unterminated quoted scalar");
      const char c = text[i];
      if (quote == '\'' && c == '\'') {
        // Two single quotes stand for one: 'it''s' reads as it's. The extra step skips the second,
        // which would otherwise close the scalar.
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          value += '\'';
          ++i;
          continue;
        }
        break;
      }
      if (quote == '"' && c == '"') break;
      if (quote == '"' && c == '\\') {
        if (++i >= text.size()) fail(lineNumber, "an unterminated escape");
        switch (text[i]) {
          case 'n':
            value += '\n';
            break;
          case 't':
            value += '\t';
            break;
          case '"':
          case '\\':
          case '/':
            value += text[i];
            break;
          default:
            fail(lineNumber, std::string("the escape \\") + text[i]);
        }
        continue;
      }
      value += c;
    }
    const std::string_view after = trimmed(text.substr(i + 1));
    // The loop left i on the closing quote, so only a comment may follow it.
    if (!after.empty() && after.front() != '#') fail(lineNumber, "text after a quoted scalar");
    return value;
  }

  std::vector<YamlLine> lines_;
  size_t position_ = 0;
};

}  // namespace

const YamlNode* YamlNode::find(std::string_view key) const {
  for (const YamlEntry& entry : entries) {
    if (entry.key == key) return &entry.value;
  }
  return nullptr;
}

// The reference points into this node; called on a temporary, it is good only until the end of
// that full expression.
const std::string& YamlNode::text(std::string_view key) const {
  const YamlNode* value = find(key);
  if (value == nullptr) throw std::runtime_error("no '" + std::string(key) + "'");
  if (value->kind != Kind::Scalar) {
    throw std::runtime_error("'" + std::string(key) + "' is not a scalar");
  }
  return value->scalar;
}

YamlNode parseYaml(std::string_view document) { return YamlParser(document).parseDocument(); }

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream contents;
  // Inserting an empty file sets the stream's fail bit, yet str() still returns an empty string,
  // so an empty file is no error here.
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace ds::package::test
