/*
 * Quotes words for two kinds of command-line parser. A word with nothing special in it passes
 * through unchanged, and an empty one becomes a bare pair of quotes so that it still counts as an
 * argument. commandText joins the words with whichever quoting function it is handed.
 */
#include "vxhost/check/runner/command_words.h"

namespace vxhost::check {

std::string windowsQuotedWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) return word;
  std::string result = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes are special only before a quote, so a run is counted until the next character
      // is known: one backslash and a quote become three backslashes and a quote.
      result.append(backslashes * 2 + 1, '\\');
    } else {
      result.append(backslashes, '\\');
    }
    backslashes = 0;
    result += c;
  }
  // The closing quote comes next, so a trailing run is doubled too, or it would escape that quote.
  result.append(backslashes * 2, '\\');
  return result + "\"";
}

std::string shellQuotedWord(const std::string& word) {
  // '~' and '#' matter only at a word's start, '=' never for an argument; quoted anywhere all the
  // same, which costs nothing.
  if (!word.empty() && word.find_first_of(" \t\n\"'\\$`!*?;&|<>()[]{}#~") == std::string::npos)
    return word;
  std::string text = "'";
  for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

std::string quotedWord(const std::string& word) {
#if defined(_WIN32)
  return windowsQuotedWord(word);
#else
  return shellQuotedWord(word);
#endif
}

std::string commandText(const std::vector<std::string>& words,
                        std::string (*quote)(const std::string&)) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + quote(word);
  return text;
}

}  // namespace vxhost::check
