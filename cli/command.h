// What a subcommand accepts, and the table that maps names to commands.
#ifndef FENNWICK_CLI_COMMAND_H
#define FENNWICK_CLI_COMMAND_H

#include <cstddef>
#include <string_view>
#include <vector>

namespace cli {

// Option bits; a command lists the ones it accepts (help is always allowed).
enum Option : unsigned {
  kPlain = 1u << 0,
  kOutput = 1u << 1,
  kIgnoreCase = 1u << 2,
  kWholeWord = 1u << 3,
  kHelp = 1u << 4,
  kPairs = 1u << 5,
  kAllParts = 1u << 6,
  kVerbose = 1u << 7,
  kJobs = 1u << 8,
  kJsonLines = 1u << 9,
  kBasic = 1u << 10,
  kTitle = 1u << 11,
  kAuthor = 1u << 12,
  kRich = 1u << 13,
  kMedia = 1u << 14,
  kBodyOnly = 1u << 15,
  kBreak = 1u << 16,
  kFirstStyles = 1u << 17,
};

// The parsed command line of one subcommand.
struct Args {
  bool plain = false;
  bool ignore_case = false;
  bool whole_word = false;
  bool help = false;
  bool all_parts = false;
  bool verbose = false;
  bool basic = false;
  bool rich = false;
  const char *media = nullptr;   // --media DIR, null when absent
  const char *title = nullptr;   // --title, null when absent
  const char *author = nullptr;  // --author
  const char *output = nullptr;        // -o / --output, null when absent
  const char *pairs = nullptr;         // --pairs FILE.json, null when absent
  const char *jobs = nullptr;          // --jobs, null when absent
  const char *json_lines = nullptr;    // --jsonl, null when absent
  bool body_only = false;              // merge: the bodies alone
  bool first_styles = false;           // merge: the first document's styles win
  const char *break_kind = nullptr;    // merge: --break page|continuous|none
  std::vector<const char *> operands;  // in command-line order
};

struct Command {
  const char *name;
  const char *synopsis;  // the usage line, after the program name
  const char *summary;   // one line for the overall help
  const char *help;      // the body of COMMAND --help, after the usage line
  unsigned options;      // Option bits accepted besides help
  bool needs_output;     // -o is required
  // Operand names in order; the first min_operands are required, and a
  // command with unbounded operands repeats the last name.
  const char *operand_names[3];
  std::size_t min_operands;
  std::size_t max_operands;  // kUnbounded for a list
  int (*run)(const Args &);  // exit status
};

inline constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

// The command named exactly `name`, or null.
const Command *find_command(std::string_view name);
// Every command, in the order the overall help lists them.
const Command *commands_begin();
const Command *commands_end();

}  // namespace cli

#endif
