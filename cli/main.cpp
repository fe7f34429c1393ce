// fennwick-docx: the library's operations as a command.
//
//   fennwick-docx COMMAND [OPTIONS] ARGS...
//
// Exit status: 0 success, 1 the operation failed (stderr has the reason),
// 2 usage error (stderr has what is wrong and the usage line; run bare, the
// whole help).
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "command.h"
#include "io.h"
#include "suggest.h"
#include "usage.h"

#ifndef FDX_VERSION
#error "FDX_VERSION must be defined by the build"
#endif

namespace {

int dispatch(int argc, char **argv) {
  using namespace cli;
  // Run bare, the command shows all it can do, as a usage error.
  if (argc < 2) {
    print_overall_help(stderr);
    return 2;
  }
  const char *first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
    print_overall_help(stdout);
    return 0;
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("%s %s\n", kProgram, FDX_VERSION);
    return 0;
  }
  if (first[0] == '-')
    return usage_error(nullptr, std::string("unknown option '") + first + "'" +
                                    did_you_mean(first, {"--help", "--version"}));
  const Command *cmd = find_command(first);
  if (!cmd) {
    std::vector<std::string_view> names;
    for (const Command *c = commands_begin(); c != commands_end(); ++c) names.push_back(c->name);
    return usage_error(nullptr, std::string("unknown command '") + first + "'" + did_you_mean(first, names));
  }

  Args args;
  std::string error;
  if (!parse_args(*cmd, argc - 2, argv + 2, args, error)) return usage_error(cmd, error);
  if (args.help) {
    print_command_help(*cmd, stdout);
    return 0;
  }
  return cmd->run(args);
}

}  // namespace

int main(int argc, char **argv) {
  int status;
  try {
    status = dispatch(argc, argv);
  } catch (const std::bad_alloc &) {
    status = cli::fail("out of memory");
  }
  // Output that could not be written is a failure even after success.
  if (!cli::finish_stdout() && status == 0) status = 1;
  return status;
}
