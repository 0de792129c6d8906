#pragma once
// The module's identity texts, static for the life of the module.

namespace vorlanx::identity {

extern const char moduleName[];
extern const char aboutText[];

}  // namespace vorlanx::identity
