/*
 * Passes the command line and standard streams to run_lumivex_import, whose result is the exit
 * status.
 */
#include "tools/import_run.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    return lumivex::run_lumivex_import(argc, argv, std::cout, std::cerr);
}
