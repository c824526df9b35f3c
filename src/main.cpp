// Entry point: the platform layer's options, then the show's own start-up.
#include "show/startup.h"

int main(int argc, char** argv) {
    return tarni::show_main(argc, argv);
}
