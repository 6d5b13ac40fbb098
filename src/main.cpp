/*
 * Hands the command line to ProgramMain and returns its result as the exit status.
 */
#include "app/program.h"

int main(int argc, char** argv) {
    return velmora::ProgramMain(argc, argv);
}
