// driver/main.cpp — the fyndo program.
#include "driver/command_line.h"
#include "support/support.h"

int main(int argc, char** argv) {
    fyndo::install_out_of_memory_handler();
    fyndo::run_command_line(argc, argv);
}
