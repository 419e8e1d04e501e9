// The driver's commands, one function each (see main.cpp for their usage lines).
#pragma once

#include "command.h"

int RunProbe(const FilterModule& module, const Arguments& arguments);
int RunQuery(const FilterModule& module, const Arguments& arguments);
int RunSuggest(const FilterModule& module, const Arguments& arguments);
int RunInfo(const FilterModule& module, const Arguments& arguments);
int RunDecode(const FilterModule& module, const Arguments& arguments);
int RunEncode(const FilterModule& module, const Arguments& arguments);
int RunOptions(const FilterModule& module, const Arguments& arguments);
