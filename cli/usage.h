// Help and usage texts.
#ifndef FENNWICK_CLI_USAGE_H
#define FENNWICK_CLI_USAGE_H

#include <cstdio>
#include <string_view>

#include "command.h"

namespace cli {

// The overall help, on stdout for --help.
void print_overall_help(std::FILE *to);
// "usage: fennwick-docx SYNOPSIS" and the command's help text.
void print_command_help(const Command &cmd, std::FILE *to);

// A usage error: "fennwick-docx: [COMMAND: ]WHAT", then the usage line of the
// command (or of the program when cmd is null), on stderr. Returns 2.
int usage_error(const Command *cmd, std::string_view what);

}  // namespace cli

#endif
