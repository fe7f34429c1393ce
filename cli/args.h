// Command-line parsing for one subcommand, in the GNU manner: options may
// stand before, between or after operands; "--" ends the options; "-" is an
// operand; -o takes its value as "-o FILE", "-oFILE", "--output FILE" or
// "--output=FILE".
#ifndef FENNWICK_CLI_ARGS_H
#define FENNWICK_CLI_ARGS_H

#include <string>

#include "command.h"

namespace cli {

// Fills `out` from argv[0..argc) (the words after the command name). On a
// usage error returns false with `error` saying what is wrong. Operand counts
// and a required -o are checked too, unless help was asked for.
bool parse_args(const Command &cmd, int argc, char *const argv[], Args &out, std::string &error);

}  // namespace cli

#endif
