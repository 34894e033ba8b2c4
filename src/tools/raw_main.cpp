/*
 * Hands the command line to run_lumivex_raw and exits with its result.
 */
#include "tools/raw_convert.h"

#include <iostream>

int main(int argc, char** argv)
{
    return lumivex::run_lumivex_raw(argc, argv, std::cerr);
}
