// The run of vdbdatax: banner, command line, help, the choice of the
// direction and one exchange between a VireoDB table and another file.
// Every outcome is reported on the output; the exit status is always 0.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/datax/DataExchanger.h"
#include "tools/datax/DataxCommandLine.h"

namespace vdb::datax {

inline constexpr int kDataxMajor = 1;
inline constexpr int kDataxMinor = 2;
inline constexpr int kDataxRelease = 0;

// True when name is a VireoDB table file: its extension is ".dat" in any
// letter case.
bool IsVdbTableName(const std::string& name);

// The direction of an exchange between the files named on the command line:
// an export from the source unless only the target is a VireoDB table, or
// both are and the transfer mode is not create.
ExchangeDirection ChooseDirection(bool sourceIsVdb, bool targetIsVdb, int transferMode);

// Runs the program on args (as the console gives them, after the program's
// name), writing to out. Returns the exit status.
int RunDataExchange(const std::vector<std::string>& args, std::ostream& out);

}  // namespace vdb::datax
