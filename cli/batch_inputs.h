// The documents a batch run works on: its operands, with directories
// walked for documents.
#ifndef FENNWICK_CLI_BATCH_INPUTS_H
#define FENNWICK_CLI_BATCH_INPUTS_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct BatchInput {
  std::string path;      // as the user would name it: the operand, or the operand joined with the names below it
  std::string relative;  // its place in the mirrored tree: the path below a directory operand, else the base name
  std::string error;     // set when the input cannot even be tried (a directory that cannot be read)
};

// True when the name ends in .docx, .docm or .dotx, in any letter case:
// the documents a directory walk takes.
bool is_document_name(std::string_view name);

// Hands the inputs of `operands` to `take` in order, as they are found,
// until it returns false. An operand that is a directory (or a link to
// one) is walked depth first, each directory's entries in byte order of
// their names, taking the files whose names is_document_name accepts;
// links to files are taken like files, links to directories are not
// followed (so no walk loops or meets a tree twice). Any other operand is
// taken as it is, whatever its name or whether it exists: opening it
// reports what is wrong. A directory that cannot be read becomes an input
// carrying that error.
void collect_inputs(const std::vector<const char *> &operands, const std::function<bool(BatchInput &&)> &take);

}  // namespace cli

#endif
