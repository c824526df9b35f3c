// Entry point of the native program.
#include "app/program.h"

int main(int argc, char** argv) {
    return vpc::program_main(argc, argv, vpc::native_shell());
}
