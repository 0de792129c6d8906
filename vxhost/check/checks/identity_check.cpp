// The identity a host shows its user: the module's name, id and about text. Every text must be
// there, end in a NUL, hold no control characters (the about text only line feeds), and stay the
// same static text for as long as the module is loaded. What the texts say, and how a module lays
// out its about text, is the module's own affair.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "vxhost/check/audit/guarded_record.h"
#include "vxhost/check/checks/check.h"
#include "vxhost/check/checks/check_list.h"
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

Texts askTexts(const ModuleLibrary& module, std::int32_t number) {
  GuardedRecord<vorlanx::ModuleProperties> properties;
  const std::string call = "getModuleProperties(" + std::to_string(number) + ")";
  require(module.getModuleProperties()(number, properties.record()) != 0, call + " answered 0");
  const vorlanx::ModuleProperties& record = *properties.record();
  using Guarded = GuardedRecord<vorlanx::ModuleProperties>;
  const auto asHostLeftIt = [](std::size_t offset) {
    return static_cast<std::int32_t>(Guarded::patternWord(offset));
  };
  require(record.word12 != asHostLeftIt(offsetof(vorlanx::ModuleProperties, word12)),
          call + " left word 12 as the host put it");
  require(record.word20 != asHostLeftIt(offsetof(vorlanx::ModuleProperties, word20)),
          call + " left word 20 as the host put it");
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

std::size_t lineCount(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

void runIdentityCheck(CheckContext& context) {
  const auto module = context.module();
  const std::int32_t number = context.moduleNumber();
  const Texts first = askTexts(*module, number);
  const std::string name = checkedText("the name", first.name, NameBound, false);
  const std::string id = checkedText("the id", first.id, NameBound, false);
  const std::string about = checkedText("the about text", first.about, AboutBound, true);

  // Static texts: the same addresses at every call, unchanged by instances coming and going.
  try {
    DspInstance dsp(module, context.moduleNumber());
    dsp.readPinLayout();
    dsp.open();
    if (context.sides().gui) {
      GuiInstance gui(module, number);
      gui.initialise(false);
    }
  } catch (const HostError& e) {
    throw CheckFailure(e.what());
  }
  const Texts again = askTexts(*module, number);
  require(again.name == first.name && again.id == first.id && again.about == first.about,
          "getModuleProperties(" + std::to_string(number) +
              ") answered other text addresses at its second call; the texts must be static");
  require(checkedText("the name", again.name, NameBound, false) == name &&
              checkedText("the id", again.id, NameBound, false) == id &&
              checkedText("the about text", again.about, AboutBound, true) == about,
          "the identity texts changed while instances were made and closed");
  context.note("\"" + name + "\", id \"" + id + "\", about text of " +
               counted(lineCount(about), "line", "lines") + " beginning \"" +
               about.substr(0, about.find('\n')) + "\"");
}

}  // namespace vxhost::check
