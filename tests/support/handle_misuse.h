// A host that misuses its session handles: a handle of the other kind, a closed session's handle
// whose value the system has since given to a session of the other kind, blocks and values the
// module never made, null handles, records, fields and buffers. Each case passes them to the
// entry points while a file is open and a save is under way; every such call must answer 0 (or
// do nothing) and touch nothing, and the two live sessions must then end as if nothing had
// happened: the open file reads to its end, the save completes and decodes to the samples of a
// clean save. The same table runs over the linked module natively and over the real DLL under
// Wine (tests/wine/handle_misuse_host.cpp).
#pragma once

#include <string>
#include <vector>

#include "host/entry_points.h"

// The entry points as the host reaches them: linked in, or found in the loaded module.
struct ModuleEntries {
  decltype(&QueryZuzoFilter) query;
  decltype(&FilterUnderstandsFormat) understandsFormat;
  decltype(&GetSuggestedSampleType) suggestSampleType;
  decltype(&OpenFilterOutput) openOutput;
  decltype(&WriteFilterOutput) write;
  decltype(&CloseFilterOutput) closeOutput;
  decltype(&OpenFilterInput) openInput;
  decltype(&ReadFilterInput) read;
  decltype(&CloseFilterInput) closeInput;
  decltype(&FilterGetFileSize) fileSize;
  decltype(&FilterOptions) options;
  decltype(&FilterOptionsString) optionsString;
};

// The cases' names, in order.
std::vector<std::string> HandleMisuseCases();

// Runs the named case in the folder, which receives the files it opens and saves. Returns what
// went wrong, one line each; nothing when the case passed.
std::vector<std::string> RunHandleMisuseCase(const ModuleEntries& module, const std::string& folder,
                                             const std::string& name);
