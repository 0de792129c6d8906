#pragma once
// `vxhost info [MODULE]`: the module's identity and its decoded pin table.

#include <ostream>
#include <string>

namespace vxhost::cli {

int infoCommand(const std::string& module, std::ostream& out);

}  // namespace vxhost::cli
