// zept_contentgen CONTENT_DIR GAME_DIR: writes our default game directory from
// the sources in CONTENT_DIR. The build runs it; it prints one line and exits
// with 1 on the first fault.
#include <cstdio>
#include <exception>

#include "contentgen/generators.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zept_contentgen CONTENT_DIR GAME_DIR\n");
        return 2;
    }
    try {
        contentgen::generateAll(argv[1], argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "contentgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
