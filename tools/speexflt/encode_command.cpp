// Filled in as the module gains the entry points it drives.
#include "commands.h"

int RunEncode(const FilterModule&, const Arguments&) { return Fail(kExitRefused, "not available yet"); }
