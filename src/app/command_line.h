// The command line of tarni (the same options in the web build, less what needs the
// native machine).
#pragma once
#include <string>

namespace vpc {

// Parses argv into the run's options (vpc/options.h). Returns -1 to go on, or an exit
// status (0 after --help/--version, 2 after a bad option, with a message on stderr).
// host_version gives --version its host library line.
int parse_options(int argc, char** argv, std::string (*host_version)());

}  // namespace vpc
