/*
 * Turns the words after a subcommand's name into an Args, driven by one table of options. Parser
 * walks the words once, sending each to the operands or to the long or short form; both forms look
 * the option up and end in apply, which checks it against the command's mask and stores it. The
 * first error ends the walk and leaves its message in the caller's string. Operands are counted
 * only after the walk, because options may stand anywhere among them. They are kept as pointers
 * into argv, which must outlive the result.
 */
#include "args.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "suggest.h"

namespace cli {
namespace {

struct OptionSpec {
  char short_name;  // 0 when there is only the long form
  const char *long_name;
  // Tested against the command's mask, and also the case label by which apply picks the field to
  // set.
  Option bit;
  bool takes_value;
};

// A new option needs a row here and a case in apply: without the case it would be accepted and
// silently do nothing.
constexpr OptionSpec kOptions[] = {
    {'o', "output", kOutput, true},
    {0, "plain", kPlain, false},
    {0, "basic", kBasic, false},
    {0, "rich", kRich, false},
    {0, "media", kMedia, true},
    {0, "title", kTitle, true},
    {0, "author", kAuthor, true},
    {0, "ignore-case", kIgnoreCase, false},
    {0, "whole-word", kWholeWord, false},
    {0, "pairs", kPairs, true},
    {0, "all-parts", kAllParts, false},
    {0, "verbose", kVerbose, false},
    {'h', "help", kHelp, false},
    {'j', "jobs", kJobs, true},
    {0, "jsonl", kJsonLines, true},
    {0, "body-only", kBodyOnly, false},
    {0, "break", kBreak, true},
    {0, "first-styles", kFirstStyles, false},
};

const OptionSpec *find_long(std::string_view name) {
  // Only the full name matches. A shortened "--plai" is an unknown option, answered with a
  // suggestion at most.
  for (const OptionSpec &o : kOptions)
    if (name == o.long_name) return &o;
  return nullptr;
}

const OptionSpec *find_short(char c) {
  for (const OptionSpec &o : kOptions)
    if (o.short_name && o.short_name == c) return &o;
  return nullptr;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

class Parser {
 public:
  Parser(const Command &cmd, Args &out, std::string &error) : cmd_(cmd), out_(out), error_(error) {}

  bool run(int argc, char *const argv[]) {
    bool options_ended = false;
    for (int i = 0; i < argc; ++i) {
      const char *arg = argv[i];
      // Null at the last word, which is how the option forms notice that a value is lacking.
      const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
      bool used_next = false;
      bool ok = true;
      // An empty word and a lone "-" count as operands here, so the branches below can rely on a
      // dash with something after it. After "--" even "-x" lands here.
      if (options_ended || arg[0] != '-' || arg[1] == '\0') {
        out_.operands.push_back(arg);
      } else if (std::strcmp(arg, "--") == 0) {
        // Has to be tested before the long form, which would otherwise look up an option with an
        // empty name.
        options_ended = true;
      } else if (arg[1] == '-') {
        ok = long_option(arg + 2, next, used_next);
      } else {
        ok = short_options(arg + 1, next, used_next);
      }
      if (!ok) return false;
      if (used_next) ++i;
    }
    return true;
  }

 private:
  // "--name" or "--name=value"; `next` is the following word, taken as the
  // value when the option needs one and no "=" gave it.
  bool long_option(const char *text, const char *next, bool &used_next) {
    std::string_view word(text);
    const size_t eq = word.find('=');
    // Without a "=" eq is npos and the name is the whole word. Only the first "=" splits:
    // "--output=a=b" gives the name "output" and the value "a=b".
    const std::string_view name = word.substr(0, eq);
    const OptionSpec *o = find_long(name);
    const std::string shown = "--" + std::string(name);
    if (!o) return fail("unknown option " + quoted(shown) + did_you_mean(name, accepted_long(), "--"));
    if (eq != std::string_view::npos) {
      if (!o->takes_value) return fail("option " + quoted(shown) + " takes no value");
      // The value runs to the end of the word, so it is still NUL-terminated. "--media=" passes an
      // empty string, not null, and apply decides whether that will do.
      return apply(*o, shown, text + eq + 1);
    }
    if (!o->takes_value) return apply(*o, shown, nullptr);
    if (!next) return fail("option " + quoted(shown) + " needs a value");
    // The next word is taken whatever it looks like: in "--title --plain" the title is "--plain".
    // The flag makes run step over it.
    used_next = true;
    return apply(*o, shown, next);
  }

  // A cluster such as "-h" or "-oOUT.docx": a letter that takes a value
  // swallows the rest of the word, or else the next word.
  bool short_options(const char *cluster, const char *next, bool &used_next) {
    for (const char *p = cluster; *p; ++p) {
      const OptionSpec *o = find_short(*p);
      const std::string shown = std::string("-") + *p;
      if (!o) return fail("unknown option " + quoted(shown));
      if (!o->takes_value) {
        if (!apply(*o, shown, nullptr)) return false;
        continue;
      }
      // "-hoOUT" applies h, then gives o the value "OUT"; "-ho OUT" gives the same through the
      // next word. A "=" is not special here: "-o=x" yields "=x".
      if (p[1]) return apply(*o, shown, p + 1);
      if (!next) return fail("option " + quoted(shown) + " needs a value");
      used_next = true;
      return apply(*o, shown, next);
    }
    return true;
  }

  // The names of the long options this command takes ("plain").
  std::vector<std::string_view> accepted_long() const {
    std::vector<std::string_view> names;
    // Help is added to the mask because every command takes it. Options of other commands are left
    // out, so no suggestion names one that would then be refused.
    for (const OptionSpec &o : kOptions)
      if ((cmd_.options | kHelp) & o.bit) names.push_back(o.long_name);
    return names;
  }

  // Both forms guarantee that value is non-null exactly when the option takes one, so the cases
  // below use it unchecked.
  bool apply(const OptionSpec &o, const std::string &shown, const char *value) {
    if (!((cmd_.options | kHelp) & o.bit))
      return fail("option " + quoted(shown) + " does not apply to " + cmd_.name);
    switch (o.bit) {
      case kPlain: out_.plain = true; break;
      case kIgnoreCase: out_.ignore_case = true; break;
      case kWholeWord: out_.whole_word = true; break;
      case kHelp: out_.help = true; break;
      case kAllParts: out_.all_parts = true; break;
      case kVerbose: out_.verbose = true; break;
      case kBodyOnly: out_.body_only = true; break;
      case kFirstStyles: out_.first_styles = true; break;
      case kBreak:
        // The stored pointer doubles as the mark that the option was given, which needs it to be
        // null at the start.
        if (out_.break_kind) return fail("option --break given more than once");
        if (std::strcmp(value, "page") != 0 && std::strcmp(value, "continuous") != 0 &&
            std::strcmp(value, "none") != 0)
          return fail("--break takes page, continuous or none, not " + quoted(value));
        out_.break_kind = value;
        break;
      case kPairs:
        if (out_.pairs) return fail("option --pairs given more than once");
        out_.pairs = value;
        break;
      case kBasic: out_.basic = true; break;
      case kRich: out_.rich = true; break;
      case kMedia:
        if (out_.media) return fail("option --media given more than once");
        if (!*value) return fail("--media needs a directory");
        out_.media = value;
        break;
      // Unlike the options that refuse a second use, title and author let the last one win, and an
      // empty value is accepted.
      case kTitle: out_.title = value; break;
      case kAuthor: out_.author = value; break;
      case kOutput:
        if (out_.output) return fail("option -o/--output given more than once");
        // The library writes beside the path and renames into place, which a
        // stream cannot take; a file called "-" is never what was meant.
        if (std::strcmp(value, "-") == 0) return fail("-o needs a file name; standard output is not supported");
        if (!*value) return fail("-o needs a file name");
        out_.output = value;
        break;
      case kJobs:
        if (out_.jobs) return fail("option --jobs given more than once");
        // Kept as text; the batch command converts it and checks its range.
        out_.jobs = value;
        break;
      case kJsonLines:
        if (out_.json_lines) return fail("option --jsonl given more than once");
        if (!*value) return fail("--jsonl needs a file name, or '-' for standard output");
        out_.json_lines = value;
        break;
    }
    return true;
  }

  // Returns false so that a caller can report and give up in a single return statement.
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  const Command &cmd_;
  Args &out_;
  std::string &error_;
};

// Operand counts and the required output, checked once options are read.
bool check_counts(const Command &cmd, const Args &a, std::string &error) {
  const size_t n = a.operands.size();
  if (n < cmd.min_operands) {
    // With n operands given, entry n names the first one lacking: one of two given reports
    // operand_names[1]. The command must therefore name at least min_operands of them.
    error = std::string("missing ") + cmd.operand_names[n];
    return false;
  }
  if (n > cmd.max_operands) {
    // The first operand too many: with a maximum of 1 and three given, it is the one at index 1.
    error = "unexpected operand " + quoted(a.operands[cmd.max_operands]);
    return false;
  }
  if (cmd.needs_output && !a.output) {
    error = "missing -o OUT.docx";
    return false;
  }
  return true;
}

}  // namespace

bool parse_args(const Command &cmd, int argc, char *const argv[], Args &out, std::string &error) {
  // Clears what an earlier call left, since a leftover value would be taken for a repeated option.
  out = Args{};
  if (!Parser(cmd, out, error).run(argc, argv)) return false;
  // Help waives only the counts. The walk has already gone through every word, so "-h --bogus" is
  // still an error.
  if (out.help) return true;
  return check_counts(cmd, out, error);
}

}  // namespace cli
