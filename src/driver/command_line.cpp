// driver/command_line.cpp — placeholder: only the version line for now.
#include "driver/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fyndo {

void run_command_line(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "-V") == 0) {
        std::printf("FYNDORA %s\n", "1.3.1a");
        std::exit(0);
    }
    std::exit(1);
}

}  // namespace fyndo
