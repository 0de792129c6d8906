#pragma once
// Words of a command line as a person types them back: a word with blanks or characters the shell
// (on Windows, the C runtime's parser) would read otherwise is quoted, others stand as they are.

#include <string>
#include <vector>

namespace vxhost::check {

// POSIX shells: 'it'\''s here' for "it's here". Windows: "C:\My Modules\x.sem", the backslashes
// before a quote doubled, as CommandLineToArgv reads it back.
std::string quotedWord(const std::string& word);
// The Windows C runtime's quoting, which the tool also uses to start its children there.
std::string windowsQuotedWord(const std::string& word);
// A POSIX shell's, whatever the platform: for a command to run in a Linux shell.
std::string shellQuotedWord(const std::string& word);

// The words, each quoted as need be, with a blank between.
std::string commandText(const std::vector<std::string>& words,
                        std::string (*quote)(const std::string&) = quotedWord);

}  // namespace vxhost::check
