/*
 * Prints one usage line and returns 0, whatever the arguments.
 */
#include <cstdio>

int main(int argc, char** argv) {
    std::puts("usage: tavelo-psp [convert ...]");
    return 0;
}
