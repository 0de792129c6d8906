#pragma once
// The outputs a command writes, held against the files it reads and against each other before
// anything is written: a report renamed into place over the module it reads would destroy it.

#include <string>
#include <vector>

namespace vxhost::cli {

struct NamedFile {
  std::string option;  // "--json", or what the file is ("the module")
  std::string path;    // "-" is standard output
};

// Throws UsageError when an output is one of the inputs' files or another output's, standard
// output counted once.
void refuseSharedFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

}  // namespace vxhost::cli
