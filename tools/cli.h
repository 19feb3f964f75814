// The book tool's command line: the command and its arguments checked, run, and its failure
// turned into a message and an exit status.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace booktool {

// Runs the command line `args` (without the program's name); answers the exit status.
int runTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace booktool
