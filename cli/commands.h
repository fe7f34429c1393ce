// The subcommands. Each returns the process exit status: 0 on success, 1
// when the operation failed (the reason already written to stderr).
// Arguments arrive checked: operand counts and required options hold.
#ifndef FENNWICK_CLI_COMMANDS_H
#define FENNWICK_CLI_COMMANDS_H

#include "command.h"

namespace cli {

int run_content(const Args &args);
int run_tables(const Args &args);
int run_info(const Args &args);
int run_write(const Args &args);
int run_merge(const Args &args);
int run_replace(const Args &args);
int run_batch(const Args &args);

}  // namespace cli

#endif
