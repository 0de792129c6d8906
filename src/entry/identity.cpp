#include "entry/identity.h"

namespace vorlanx::identity {

const char moduleName[] = "Vorlanx";

const char aboutText[] =
    "Vorlanx - v1.0.4\n"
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
