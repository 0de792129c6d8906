// The identity a host shows its user: the module's name, id and about text. Every text must be
// there, end in a NUL, hold no control characters (the about text only line feeds), and stay the
// same static text for as long as the module is loaded. The about text has the documented shape:
// a first line "NAME - vVERSION", sections parted by single empty lines, no line feed at the end,
// and "Website: " and "Email: " lines that carry an address.

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vxhost/check/check.h"
#include "vxhost/check/check_list.h"
#include "vxhost/check/guarded_record.h"
#include "vxhost/lib/dsp_instance.h"
#include "vxhost/lib/gui_instance.h"
#include "vxhost/lib/host_error.h"
#include "vxhost/lib/module_text.h"

namespace vxhost::check {

namespace {

constexpr std::size_t NameBound = 4096;
constexpr std::size_t AboutBound = 1 << 16;

struct Texts {
  const char* name;
  const char* id;
  const char* about;
};

Texts askTexts(const ModuleLibrary& module) {
  GuardedRecord<vorlanx::ModuleProperties> properties;
  require(module.getModuleProperties()(0, properties.record()) != 0, "getModuleProperties(0) answered 0");
  const vorlanx::ModuleProperties& record = *properties.record();
  using Guarded = GuardedRecord<vorlanx::ModuleProperties>;
  const auto asHostLeftIt = [](std::size_t offset) {
    return static_cast<std::int32_t>(Guarded::patternWord(offset));
  };
  require(record.word12 != asHostLeftIt(offsetof(vorlanx::ModuleProperties, word12)),
          "getModuleProperties(0) left word 12 as the host put it");
  require(record.word20 != asHostLeftIt(offsetof(vorlanx::ModuleProperties, word20)),
          "getModuleProperties(0) left word 20 as the host put it");
  return Texts{record.moduleName, record.moduleId, record.aboutText};
}

// The text up to its NUL, which must come within `bound` bytes; no control characters but,
// where allowed, line feeds.
std::string checkedText(const char* what, const char* text, std::size_t bound, bool lineFeeds) {
  require(text != nullptr, std::string(what) + " is null");
  const ModuleText read = readModuleText(text, bound);
  require(read.complete(), std::string(what) + " " + read.problem());
  const std::string& copy = read.text;
  require(!copy.empty(), std::string(what) + " is empty");
  for (std::size_t i = 0; i < copy.size(); ++i) {
    const auto c = static_cast<unsigned char>(copy[i]);
    if (c == '\n' && lineFeeds) continue;
    if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", c);
      throw CheckFailure(std::string(what) + " holds the control character " + code + " at byte " +
                         std::to_string(i));
    }
  }
  return copy;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

bool isVersion(const std::string& text) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())) ||
      !std::isdigit(static_cast<unsigned char>(text.back()))) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && text[i + 1] == '.') return false;
    if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool hasBlank(const std::string& text) { return text.find(' ') != std::string::npos; }

void checkAboutShape(const std::string& about, const std::string& name) {
  require(about.back() != '\n', "the about text ends with a line feed");
  const std::vector<std::string> lines = splitLines(about);
  const std::string heading = name + " - v";
  require(lines.front().rfind(heading, 0) == 0 && isVersion(lines.front().substr(heading.size())),
          "the about text's first line \"" + lines.front() + "\" is not \"" + name + " - vVERSION\"");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string number = "line " + std::to_string(i + 1) + " of the about text";
    require(!(line.empty() && lines[i - 1].empty()), number + " is a second empty line in a row");
    if (line.rfind("Website: ", 0) == 0) {
      const std::string address = line.substr(9);
      require(!address.empty() && !hasBlank(address), number + " gives no web address: \"" + line + "\"");
    }
    if (line.rfind("Email: ", 0) == 0) {
      const std::string address = line.substr(7);
      const std::size_t at = address.find('@');
      require(at != std::string::npos && at > 0 && at + 1 < address.size() &&
                  address.find('@', at + 1) == std::string::npos && !hasBlank(address),
              number + " gives no e-mail address: \"" + line + "\"");
    }
  }
}

}  // namespace

void runIdentityCheck(CheckContext& context) {
  const auto module = context.module();
  const Texts first = askTexts(*module);
  const std::string name = checkedText("the name", first.name, NameBound, false);
  const std::string id = checkedText("the id", first.id, NameBound, false);
  const std::string about = checkedText("the about text", first.about, AboutBound, true);
  checkAboutShape(about, name);

  // Static texts: the same addresses at every call, unchanged by instances coming and going.
  try {
    DspInstance dsp(module);
    dsp.readPinLayout();
    dsp.open();
    GuiInstance gui(module);
    gui.initialise(false);
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }
  const Texts again = askTexts(*module);
  require(again.name == first.name && again.id == first.id && again.about == first.about,
          "getModuleProperties(0) answered other text addresses at its second call; the texts must be static");
  require(checkedText("the name", again.name, NameBound, false) == name &&
              checkedText("the id", again.id, NameBound, false) == id &&
              checkedText("the about text", again.about, AboutBound, true) == about,
          "the identity texts changed while instances were made and closed");
  context.note("\"" + name + "\", id \"" + id + "\", about text of " + std::to_string(splitLines(about).size()) +
               " lines beginning \"" + splitLines(about).front() + "\"");
}

}  // namespace vxhost::check
