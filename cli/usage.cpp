/*
 * Writes the program's help from the synopsis and summary of each command in the table, one
 * command's help from its own text, and usage errors to stderr. The error function only reports
 * and hands back status 2; ending the program is left to its caller.
 */
#include "usage.h"

#include <cstring>

#include "io.h"

namespace cli {
namespace {

constexpr const char *kOverallUsage = "COMMAND [OPTIONS] ARGS...";

}  // namespace

void print_overall_help(std::FILE *to) {
  std::fprintf(to, "usage: %s %s\n\nRead, write, merge and edit Word (DOCX) documents.\n\nCommands:\n", kProgram,
               kOverallUsage);
  for (const Command *c = commands_begin(); c != commands_end(); ++c)
    std::fprintf(to, "  %s\n      %s\n", c->synopsis, c->summary);
  std::fprintf(to,
               "\n"
               "Options:\n"
               "  -h, --help    show this help; '%s COMMAND --help' shows a command's help\n"
               "  --version     show the version\n"
               "\n"
               "Options may stand before or after operands; '--' ends the options.\n"
               "A FILE.docx of '-' reads the document from standard input.\n"
               "Exit status: 0 on success, 1 when the operation fails, 2 on a usage error.\n",
               kProgram);
}

void print_command_help(const Command &cmd, std::FILE *to) {
  std::fprintf(to, "usage: %s %s\n\n%s", kProgram, cmd.synopsis, cmd.help);
  // The -h line goes straight after the help text, so an options section must be that text's last
  // and end in a newline. Without one, a heading is printed first.
  const bool has_options = std::strstr(cmd.help, "\nOptions:\n") != nullptr;
  std::fprintf(to, "%s  -h, --help           show this help\n", has_options ? "" : "\nOptions:\n");
}

int usage_error(const Command *cmd, std::string_view what) {
  // A string_view need not end in NUL, so %.*s is given the length, which printf takes as an int.
  const int n = static_cast<int>(what.size());
  if (cmd) {
    std::fprintf(stderr, "%s: %s: %.*s\nusage: %s %s\n", kProgram, cmd->name, n, what.data(), kProgram,
                 cmd->synopsis);
  } else {
    std::fprintf(stderr, "%s: %.*s\nusage: %s %s (see '%s --help')\n", kProgram, n, what.data(), kProgram,
                 kOverallUsage, kProgram);
  }
  return 2;
}

}  // namespace cli
