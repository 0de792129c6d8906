/*
 * Refuses a command whose outputs would overwrite one of its inputs or each other, comparing the
 * identity of files rather than the spelling of their paths.
 */
#include "vxhost/cli/output_targets.h"

#include <utility>

#include "vxhost/cli/file_identity.h"
#include "vxhost/cli/usage_error.h"

namespace vxhost::cli {

void refuseSharedFiles(const std::vector<NamedFile>& inputs,
                       const std::vector<NamedFile>& outputs) {
  std::vector<std::pair<FileIdentity, std::string>> used;  // the file, what uses it
  // Inputs are only collected here, so two inputs may name the same file.
  for (const NamedFile& input : inputs) used.emplace_back(identifyFile(input.path), input.option);
  std::string onStdout;
  for (const NamedFile& output : outputs) {
    const std::string given = output.option + " " + output.path;
    // Standard output is settled by name and never reaches the file comparison.
    if (output.path == "-") {
      if (!onStdout.empty()) {
        throw UsageError(given + ": " + onStdout +
                         " already writes to standard output; give each output a file of its own");
      }
      onStdout = output.option;
      continue;
    }
    const FileIdentity file = identifyFile(output.path);
    for (const auto& [other, what] : used) {
      if (other.sameFileAs(file)) {
        throw UsageError(given + ": " + what +
                         " already uses that file; give each output a file of its own");
      }
    }
    // Added after its own check, so an output is held against the earlier ones and not against
    // itself.
    used.emplace_back(file, output.option);
  }
}

}  // namespace vxhost::cli
