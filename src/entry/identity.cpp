#include "entry/identity.h"

// The build passes the project's version, the one the archive's name and the host tool show.
#ifndef VORLANX_VERSION
#error "VORLANX_VERSION is not defined; the build defines it from the project version"
#endif

namespace vorlanx::identity {

const char moduleName[] = "Vorlanx";

const char aboutText[] =
    "Vorlanx - v" VORLANX_VERSION
    "\n"
    "By the Vorlanx developers, 22 December 2026\n"
    "\n"
    "Website: https://vorlanx.example.org\n"
    "\n"
    "Email: modules@vorlanx.example.org\n"
    "\n"
    "Converts incoming voltage to boolean values, dependant on the method chosen in properties.\n"
    "\n"
    "Parameter changes reflect in the output immediately.";

}  // namespace vorlanx::identity
