/*
 * Passes the arguments and standard streams on, returning RunProgram's status.
 */
#include <iostream>

#include "driver/run.h"

int main(int argc, char** argv) { return RunProgram(argc, argv, std::cout, std::cerr); }
