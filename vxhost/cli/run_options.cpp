/*
 * Turns the pin names, values and times a user typed into rows, pin values and sample clocks. Pin
 * names are broken into lower-case words, and the words and their joined runs are the short forms
 * a name may be given by. findPin() does the lookup for properties, outputs and audio inputs,
 * which differ by a filter and the wording of the error. The split functions need no module and
 * run while the plan is made; resolveProperty() then needs the module's pin layout. Aliases shown
 * to the user are tested with the same matching that lookup uses.
 */
#include "vxhost/cli/run_options.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>

#include "vxhost/cli/usage_error.h"
#include "vxhost/lib/text.h"
#include "vxhost/signal/signal_spec.h"

namespace vxhost::cli {

namespace {

using PinFilter = std::function<bool(const PinInfo&)>;

bool isSettable(const PinInfo& pin) { return pin.isProperty(); }
bool isOutput(const PinInfo& pin) { return pin.direction == vorlanx::PinDirection::Out; }
bool isFedInput(const PinInfo& pin) { return pin.isStreamInput(); }

// Short names the README's examples have always used that no word of the pin's name gives: the
// mode of comparison of Vorlanx's "Output FALSE if ". Matched only where a pin of that name exists.
struct CompatibilityAlias {
  const char* alias;
  const char* name;
};
constexpr CompatibilityAlias compatibilityAliases[] = {{"mode", "Output FALSE if "}};

// A run of letters and digits in lower case, and whether it stood inside parentheses.
struct Word {
  std::string text;
  bool inParentheses = false;
};

// "Threshold (TH)" gives "threshold" and, marked as in parentheses, "th". A name without letters
// or digits gives no words.
std::vector<Word> wordsOf(const std::string& name) {
  std::vector<Word> words;
  int depth = 0;
  std::string word;
  auto finish = [&] {
    if (!word.empty()) words.push_back(Word{word, depth > 0});
    word.clear();
  };
  for (const char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      word += lowerChar(c);
      continue;
    }
    // The word is closed before the depth changes, so that the ')' of "(TH)" still finds "th" at
    // depth 1.
    finish();
    if (c == '(') ++depth;
    // A stray ')' is ignored; a negative depth would hide the next '('.
    if (c == ')' && depth > 0) --depth;
  }
  finish();
  return words;
}

// Every short form the name offers: each word and each run of consecutive words joined by '-'.
std::vector<std::string> formsOf(const std::string& name) {
  const std::vector<Word> words = wordsOf(name);
  std::vector<std::string> forms;
  // "Output FALSE if " gives six forms: output, output-false, output-false-if, false, false-if and
  // if.
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string joined = words[i].text;
    forms.push_back(joined);
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      joined += "-" + words[j].text;
      forms.push_back(joined);
    }
  }
  return forms;
}

// The pins a short form names: those with the form itself, else those with a form it begins.
std::vector<const PinInfo*> pinsNamedBy(const PinLayout& layout, const std::string& shortName,
                                        const PinFilter& filter) {
  // Flags gather the matches over a pin's forms, so that a pin is listed once even if several of
  // them match. An exact form also counts as a beginning, but a single exact match anywhere
  // discards the prefix list. An empty shortName would begin every form, so callers must not pass
  // one.
  std::vector<const PinInfo*> exact, prefix;
  for (const PinInfo& pin : layout.pins()) {
    if (!filter(pin)) continue;
    bool isExact = false, isPrefix = false;
    for (const std::string& form : formsOf(pin.name)) {
      isExact = isExact || form == shortName;
      isPrefix = isPrefix || form.compare(0, shortName.size(), shortName) == 0;
    }
    if (isExact) exact.push_back(&pin);
    if (isPrefix) prefix.push_back(&pin);
  }
  return exact.empty() ? prefix : exact;
}

std::string pinList(const PinLayout& layout, const PinFilter& filter, bool withAliases) {
  std::string list;
  for (const PinInfo& pin : layout.pins()) {
    if (!filter(pin)) continue;
    if (!list.empty()) list += ", ";
    list += "\"" + pin.name + "\"";
    const std::string alias = withAliases ? propertyAlias(layout, pin) : std::string();
    if (!alias.empty()) list += " (" + alias + ")";
  }
  return list.empty() ? "none" : list;
}

const PinInfo& findPin(const PinLayout& layout, std::string_view name, const PinFilter& filter,
                       const char* what, const char* whats, bool withAliases) {
  // Full names go first, then the fixed aliases, then short forms. A pin that has the name but
  // fails the filter does not end the search, as a short form may still name a pin of the right
  // kind.
  if (const PinInfo* pin = layout.findByName(name); pin != nullptr && filter(*pin)) return *pin;
  const std::string shortName = lower(trimmed(name));
  for (const CompatibilityAlias& alias : compatibilityAliases) {
    if (shortName == alias.alias) {
      if (const PinInfo* pin = layout.findByName(alias.name); pin != nullptr && filter(*pin))
        return *pin;
    }
  }
  // A blank name skips the matching, where it would fit every pin, and is reported as unknown.
  if (!shortName.empty()) {
    const std::vector<const PinInfo*> named = pinsNamedBy(layout, shortName, filter);
    if (named.size() == 1) return *named.front();
    if (named.size() > 1) {
      std::string candidates;
      for (const PinInfo* pin : named)
        candidates += (candidates.empty() ? "\"" : ", \"") + pin->name + "\"";
      throw UsageError("\"" + std::string(name) + "\" could be any of " + candidates +
                       "; give more of the name");
    }
  }
  throw UsageError("unknown " + std::string(what) + " \"" + std::string(name) + "\"; the " + whats +
                   " are " + pinList(layout, filter, withAliases));
}

std::string option(const char* name, std::string_view text) {
  return std::string(name) + " " + std::string(text);
}

}  // namespace

std::string propertyAlias(const PinLayout& layout, const PinInfo& pin) {
  if (!isSettable(pin)) return {};
  std::vector<Word> words = wordsOf(pin.name);
  std::erase_if(words, [](const Word& w) { return w.inParentheses; });
  // Looks at the words of the other properties, those in parentheses included. With "Sampling
  // Method" beside "Clock Method", "method" is shared and dropped, which leaves "sampling". The
  // loop below stops at one word even if that is shared too; the last check then decides.
  auto shared = [&](const std::string& word) {
    for (const PinInfo& other : layout.pins()) {
      if (&other == &pin || !isSettable(other)) continue;
      for (const Word& w : wordsOf(other.name)) {
        if (w.text == word) return true;
      }
    }
    return false;
  };
  while (words.size() > 1 && shared(words.back().text)) words.pop_back();
  // Happens for a name with no words outside parentheses.
  if (words.empty()) return {};
  std::string alias = words.back().text;
  // "Output FALSE if " ends in the two-letter "if" and becomes "false-if". Words in parentheses
  // are gone by now, so "Gain (dB) in" gives "gain-in", which is none of its forms; the check
  // below then finds no pin and no alias is shown.
  if (alias.size() < 3 && words.size() >= 2) alias = words[words.size() - 2].text + "-" + alias;
  // Shown only where it names this pin alone.
  const std::vector<const PinInfo*> named = pinsNamedBy(layout, alias, isSettable);
  return named.size() == 1 && named.front() == &pin ? alias : std::string();
}

std::vector<std::string> propertyAliases(const PinLayout& layout, const PinInfo& pin) {
  std::vector<std::string> aliases;
  if (!isSettable(pin)) return aliases;
  // Drops empty and repeated names, so the list keeps its order with the shown alias first, if
  // there is one.
  auto add = [&](const std::string& alias) {
    if (!alias.empty() && std::find(aliases.begin(), aliases.end(), alias) == aliases.end())
      aliases.push_back(alias);
  };
  add(propertyAlias(layout, pin));
  const std::vector<Word> words = wordsOf(pin.name);
  for (const Word& abbreviation : words) {
    if (!abbreviation.inParentheses) continue;
    // Tells an abbreviation from a unit or a remark: "th" begins the longer word "threshold",
    // while the "ms" of "Time (ms)" begins no other word and is left out.
    const bool shortensAWord = std::any_of(words.begin(), words.end(), [&](const Word& w) {
      return !w.inParentheses && w.text.size() > abbreviation.text.size() &&
             w.text.starts_with(abbreviation.text);
    });
    const std::vector<const PinInfo*> named = pinsNamedBy(layout, abbreviation.text, isSettable);
    if (shortensAWord && named.size() == 1 && named.front() == &pin) add(abbreviation.text);
  }
  // Needs no test for being unique, since findPin() tries these aliases before the short forms.
  for (const CompatibilityAlias& alias : compatibilityAliases) {
    if (pin.name == alias.name) add(alias.alias);
  }
  return aliases;
}

const PinInfo& findProperty(const PinLayout& layout, std::string_view name) {
  return findPin(layout, name, isSettable, "property", "properties", true);
}

const PinInfo& findOutput(const PinLayout& layout, std::string_view name) {
  return findPin(layout, name, isOutput, "output pin", "output pins", false);
}

const PinInfo& findStreamInput(const PinLayout& layout, std::string_view name) {
  return findPin(layout, name, isFedInput, "audio input", "audio inputs", false);
}

// Split at the first '=', so a value may hold more of them: "a=b=c" sets a to "b=c". The clock 0
// is the start of the run.
PropertyText splitSetting(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos)
    throw UsageError(option("--set", text) + ": expected NAME=VALUE");
  return PropertyText{option("--set", text), 0, std::string(text.substr(0, equals)),
                      std::string(text.substr(equals + 1))};
}

PropertyText splitChange(std::string_view text, double sampleRate) {
  const std::size_t colon = text.find(':');
  const std::size_t equals = text.find('=');
  // The colon must come before the '=', so "name=1:2" is refused for lacking a time. Colons in the
  // value are fine.
  if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon) {
    throw UsageError(option("--change", text) +
                     ": expected TIME:NAME=VALUE, for example 1.5s:threshold=2");
  }
  const std::int64_t clock =
      parseClock(text.substr(0, colon), sampleRate, option("--change", text));
  return PropertyText{option("--change", text), clock,
                      std::string(text.substr(colon + 1, equals - colon - 1)),
                      std::string(text.substr(equals + 1))};
}

PropertySetting resolveProperty(const PinLayout& layout, const PropertyText& text) {
  const PinInfo* pin = &findProperty(layout, text.name);
  // For a pin that carries text, the text goes in the last field and the value is just an int 0 of
  // the pin's type. For other pins the last field stays empty, which is how the two are told
  // apart.
  if (carriesText(*pin))
    return PropertySetting{text.clock, pin->row, PinValue::ofInt(pin->dataType, 0), text.value};
  std::string why;
  const auto value = parsePinValue(*pin, text.value, &why);
  if (!value) throw UsageError(text.option + ": " + why);
  return PropertySetting{text.clock, pin->row, *value, std::nullopt};
}

std::int64_t parseClock(std::string_view text, double sampleRate, const std::string& what) {
  Duration duration;
  try {
    duration = parseDuration(text);
  } catch (const std::invalid_argument& e) {
    throw UsageError(what + ": " + e.what());
  }
  // Tested before the conversion, so that samplesAt() is never asked for a count beyond the
  // longest run.
  if (!duration.fitsAt(sampleRate))
    throw UsageError(what + ": " +
                     tooLongText("\"" + std::string(trimmed(text)) + "\"", sampleRate));
  return duration.samplesAt(sampleRate);
}

}  // namespace vxhost::cli
