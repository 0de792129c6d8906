#pragma once
// Where the tool finds a module when none is named: the module built beside it. The tool lives at
// build/<preset>/vxhost/vxhost[.exe] and the module at build/<preset>/vorlanx.sem; an installed
// tool sits in the same folder as the module. Those two places are tried in that order.

#include <string>
#include <vector>

namespace vxhost::cli {

// The running tool's own file; empty when the system does not tell.
std::string executablePath();
// The folder of a path ("." for a bare name).
std::string directoryOf(const std::string& path);

// The places tried, in order.
std::vector<std::string> defaultModuleCandidates();
// The given path, or the first candidate that exists. Throws HostError naming the places tried.
std::string resolveModulePath(const std::string& given);

}  // namespace vxhost::cli
