// The message of a command line that getopt_long could not read, in the
// words GNU programs use, shared by tnsetup and tnpack. A leaf: it
// includes nothing of the program.
#pragma once

#include <getopt.h>

#include <string>

// For getopt_long's '?' or ':' (with opterr 0 and ':' leading the short
// options), read with options from argv: "unknown option '--x'",
// "ambiguous option '--d' (--directory, --drive)", "option '--force'
// takes no value", "option '-C' needs a value".
std::string OptionProblem(const option* options, int argc, char* const argv[], int code);

// "--NAME" of the long option whose code is code; "" when none has it.
std::string LongOptionName(const option* options, int code);
