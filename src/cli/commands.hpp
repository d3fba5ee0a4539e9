// Commands of the command-line tool. Each takes the arguments after its name
// and returns the process exit status.
#pragma once

#include <string>
#include <vector>

namespace orvalis::cli {

int run_extract(const std::vector<std::string>& args);
int run_compare(const std::vector<std::string>& args);
int run_backup(const std::vector<std::string>& args);

}  // namespace orvalis::cli
