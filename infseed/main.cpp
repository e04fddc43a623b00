// Infseed PATH: writes the default setup file PATH when it does not exist, then ends. No output.
#include "infseed.h"

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    infseed::run(argv[1]);
    return 0;
}
