// quillpar-book: moves a score book between places and formats (see tools/cli.cpp).
#include "tools/cli.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return booktool::runTool(args, stdout, stderr);
}
