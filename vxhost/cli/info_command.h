#pragma once
// `vxhost info [MODULE] [--json FILE]`: the module's identity and its decoded pin table, as text
// and, for scripts, as JSON (- for standard output, which then carries the JSON alone).

#include <optional>
#include <ostream>
#include <string>

namespace vxhost::cli {

// The version of the JSON's layout, raised whenever a field changes its meaning or goes.
constexpr int InfoJsonSchemaVersion = 1;

// Shows module `moduleNumber` of the file (and lists the others the file holds).
int infoCommand(const std::string& module, std::ostream& out,
                const std::optional<std::string>& jsonFile = {}, std::int32_t moduleNumber = 0);

}  // namespace vxhost::cli
