#pragma once
// `vxhost run [MODULE] [options]`: plays an input through the module as a host would and shows
// what the module made of it.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vxhost::cli {

struct RunArguments {
  std::string module;
  std::optional<double> rate;
  std::int32_t blockSize = 512;
  std::string duration;
  std::string input;
  std::string wav;
  std::int32_t channel = 1;
  std::vector<std::string> settings;
  std::vector<std::string> changes;
  std::string csvFile;
  std::string plotFile;
  bool trace = false;
  std::string traceFile;
};

int runCommand(const RunArguments& arguments, std::ostream& out);

}  // namespace vxhost::cli
