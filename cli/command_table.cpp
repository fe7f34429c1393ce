// The subcommands' names, usage lines and help texts.
#include <iterator>

#include "command.h"
#include "commands.h"

namespace cli {
namespace {

// Entries are filled by position, so their values must follow the field order of Command. Operand
// names left out are null, and options of 0 leave help alone. Where needs_output is true, kOutput
// must be among the options too, or the required -o would not be an accepted one; batch accepts it
// without requiring it. The operand counts are bounds only: replace has a minimum of 1 because its
// pairs may come from --pairs, and the bounds do not express that FIND and REPLACEMENT come in
// twos. Likewise the bits accept both --plain and --rich without saying that they exclude each
// other.
constexpr Command kCommands[] = {
    {"content", "content [--plain | --rich [--media DIR]] FILE.docx", "Markdown (default) or plain text on stdout",
     "Prints the body of FILE.docx as Markdown, or as plain text with --plain,\n"
     "exactly as the library renders it. With --rich, as GitHub Flavored\n"
     "Markdown that keeps the document's structure: headings from styles,\n"
     "numbered and nested lists, links, footnotes, pictures and tables.\n"
     "\n"
     "Options:\n"
     "  --plain              plain text instead of Markdown\n"
     "  --rich               the rich reading (GitHub Flavored Markdown)\n"
     "  --media DIR          with --rich: also write the pictures the Markdown\n"
     "                       names into DIR, so that it shows them from there\n",
     kPlain | kRich | kMedia, false, {"FILE.docx"}, 1, 1, run_content},
    {"tables", "tables FILE.docx", "tables as JSON on stdout",
     "Prints every table of FILE.docx as one line of JSON: an array of tables,\n"
     "each an array of rows, each an array of cell texts.\n",
     0, false, {"FILE.docx"}, 1, 1, run_tables},
    {"info", "info FILE.docx", "summary as JSON on stdout",
     "Prints a one-line JSON summary of FILE.docx: paragraphs, tables, images,\n"
     "styles, title, author, created, encrypted.\n",
     0, false, {"FILE.docx"}, 1, 1, run_info},
    {"write", "write [--basic|--plain] [--title T] [--author A] [INPUT|-] -o OUT.docx",
     "new styled document from GitHub Flavored Markdown; '-' or no INPUT reads stdin",
     "Writes OUT.docx from the GitHub Flavored Markdown in INPUT, with Word's\n"
     "built-in styles: headings, lists, task items, quotes, code, tables, links,\n"
     "footnotes and pictures (paths relative to INPUT's folder). Front matter\n"
     "at the start of INPUT ('---', 'title: ...', 'author: ...', '---') sets\n"
     "the document's properties and is not written. Without INPUT, or with\n"
     "'-', the text is read from standard input.\n"
     "\n"
     "Options:\n"
     "  --basic              the small Markdown dialect of earlier versions,\n"
     "                       without styles\n"
     "  --plain              read plain text: one paragraph per line\n"
     "  --title TEXT         the document's title (over the front matter's)\n"
     "  --author TEXT        the document's author (over the front matter's)\n"
     "  -o, --output FILE    the document to write (required)\n",
     kPlain | kBasic | kTitle | kAuthor | kOutput, true, {"INPUT"}, 0, 1, run_write},
    {"merge", "merge [--break page|continuous|none] [--first-styles] [--body-only] -o OUT.docx IN.docx...",
     "documents joined in order, each kept whole",
     "Writes OUT.docx holding the IN.docx files in the order given. It starts from\n"
     "the first file's package; every further file brings its pictures, charts and\n"
     "other parts, its styles, lists, notes, comments, headers and footers, and\n"
     "keeps its own page set-up in a section of its own.\n"
     "\n"
     "Options:\n"
     "  --break KIND         between two documents: page (a new page, the default),\n"
     "                       continuous (a section break on the same page) or none\n"
     "                       (the first document's sections throughout)\n"
     "  --first-styles       a style the first document has keeps its look everywhere\n"
     "  --body-only          join the bodies alone, in a fresh package: no styles,\n"
     "                       pictures or other parts are carried over\n"
     "  -o, --output FILE    the document to write (required)\n",
     kOutput | kBodyOnly | kBreak | kFirstStyles, true, {"IN.docx"}, 1, kUnbounded, run_merge},
    {"replace",
     "replace [--ignore-case] [--whole-word] [--all-parts] [--verbose] [--pairs PAIRS.json] FILE.docx "
     "[FIND REPLACEMENT]... -o OUT.docx",
     "prints the number of replacements",
     "Replaces every occurrence of each FIND in FILE.docx by its REPLACEMENT,\n"
     "keeping the formatting of the text around it, writes the result to OUT.docx\n"
     "(also when nothing was found) and prints the number of replacements. All\n"
     "pairs are replaced in one pass: where finds overlap, the one that starts\n"
     "first wins, then the longest, and replaced text is not searched again.\n"
     "FILE.docx itself is not changed unless OUT.docx names it. An empty\n"
     "REPLACEMENT deletes. Put '--' before a FIND that begins with '-'.\n"
     "\n"
     "Options:\n"
     "  --ignore-case        match regardless of ASCII letter case\n"
     "  --whole-word         match only where FIND is not part of a longer word\n"
     "  --pairs FILE         more pairs from a JSON file: an object of find to\n"
     "                       replacement, or an array of [find, replacement]\n"
     "  --all-parts          also in headers, footers, footnotes, endnotes and\n"
     "                       comments\n"
     "  --verbose            before the total, one line per pair: its count, a\n"
     "                       tab and its find\n"
     "  -o, --output FILE    the document to write (required)\n",
     kIgnoreCase | kWholeWord | kPairs | kAllParts | kVerbose | kOutput, true,
     {"FILE.docx", "FIND", "REPLACEMENT"}, 1, kUnbounded, run_replace},
    {"batch", "batch content|tables|info [--plain | --rich] FILE_OR_DIR... [--jobs N] [-o DIR | --jsonl OUT]",
     "one reading over many documents at once",
     "Runs content (Markdown; plain text with --plain; GitHub Flavored Markdown\n"
     "with --rich), tables or info on every document named, and on every .docx,\n"
     ".docm and .dotx file found in the directories named (walked in name order;\n"
     "links to directories are not followed), several at a time. A document that\n"
     "fails does not stop the others.\n"
     "\n"
     "With -o DIR each result is written to DIR as the single-file command would\n"
     "print it, at the document's place below the directory operand (or under its\n"
     "own name), with .md, .txt, .tables.json or .info.json appended; each file is\n"
     "written whole or not at all. Otherwise one JSON line per document goes to\n"
     "OUT (standard output when absent or '-'), in input order:\n"
     "  {\"path\":P,\"ok\":true,\"result\":R,\"bytes\":B,\"ms\":T}\n"
     "  {\"path\":P,\"ok\":false,\"error\":MESSAGE,\"bytes\":B,\"ms\":T}\n"
     "R is the text as a JSON string, or the tables or summary as JSON; B is the\n"
     "file's size, T the milliseconds it took.\n"
     "\n"
     "Failures are reported on stderr with their paths, and a summary line ends\n"
     "the run; the exit status is 1 when any document failed. Progress is shown\n"
     "when stderr is a terminal. Ctrl-C stops after the documents in hand.\n"
     "\n"
     "Options:\n"
     "  --plain              content as plain text instead of Markdown\n"
     "  --rich               content by the rich reading (GitHub Flavored Markdown)\n"
     "  -j, --jobs N         documents at once (default: the cores this process may use)\n"
     "  -o, --output DIR     one file per document in DIR\n"
     "  --jsonl OUT          the JSON lines to OUT ('-': standard output)\n",
     kPlain | kRich | kOutput | kJobs | kJsonLines, false, {"OPERATION", "FILE_OR_DIR"}, 2, kUnbounded, run_batch},
};

}  // namespace

// The table is private to this file, so other code reaches it through this pair of functions and
// find_command. It has static storage, so a pointer into it stays valid for the whole run and is
// not to be freed. Stepping from here up to commands_end() visits the entries in the order they
// are written above, so moving an entry moves its line in the overall help.
const Command *commands_begin() { return std::begin(kCommands); }
// One past the last entry: a bound to compare with, not to read through. std::end takes the length
// from the array's type, so an entry added to the table is covered with no count to update. With
// the seven entries here, commands_end() - commands_begin() is 7, and the last command, batch, is
// at commands_end() - 1.
const Command *commands_end() { return std::end(kCommands); }

// Scans the table from the top and returns the first match, so two entries must not share a name:
// the later one could not be reached. The comparison covers length and bytes, with no prefixes and
// no case folding: "merge" is found, "mer" and "Merge" are not. As a string_view carries its own
// length, the name need not end in a null character.
const Command *find_command(std::string_view name) {
  // Bound by reference on purpose: the address returned must be that of the table's own entry.
  // With a copy in the loop, it would point to a local that is gone once the function returns.
  for (const Command &c : kCommands)
    if (name == c.name) return &c;
  // An unknown name ends here, and so does an empty one, since no entry has an empty name. Callers
  // must test for null before using the result, above all before calling run through it.
  return nullptr;
}

}  // namespace cli
