// Ids and names that must be unique in one document part, when the part is
// put together from the bodies of several documents.
//
// Each input numbered its bookmarks and drawings on its own, so the second
// copy of a document repeats every id of the first, and nearly every
// document Word saved has a bookmark named _GoBack. A word processor that
// meets a repeated bookmark id pairs the wrong starts and ends (LibreOffice
// aborts on some such files); a repeated drawing id makes Word repair the
// file.
//
// The rule, the same for every kind: an input's value is kept as written
// unless the output already holds it (from an earlier input, or from
// earlier in the same input); a value taken gets a fresh one. Kept values
// cost nothing, so a document that clashes with nothing comes through byte
// for byte. Where one value is defined and later referred to (a bookmark's
// start and its end, a bookmark's name and a hyperlink to it), the
// references of the current input follow the definitions it made.
//
// Usage: call next_input() before each input's markup, define() where the
// input defines a value and refer() where it refers to one. The views
// returned stay valid until the next call on the same object.
#ifndef FENNWICK_UNIQUE_IDS_H
#define FENNWICK_UNIQUE_IDS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace fdx {

// Decimal ids (bookmark w:id, wp:docPr id). A value that is not a decimal
// number of at most 18 digits (with an optional '-') is no id a word
// processor can pair or count, and is left as it is. Fresh ids are one
// more than the largest held, so they never fall among the ids an input
// has not reached yet.
class UniqueNumbers {
 public:
  void next_input();
  std::string_view define(std::string_view id);
  std::string_view refer(std::string_view id) const;

 private:
  std::unordered_set<int64_t> held_;
  int64_t largest_ = -1;
  std::unordered_map<int64_t, int64_t> renamed_;  // this input's old -> new
  mutable std::string out_;
};

// Names (bookmark w:name). A name taken gets the first free "_2", "_3", ...
// after it: Word hides bookmarks whose name begins with '_', and a suffix
// keeps that.
class UniqueNames {
 public:
  void next_input();
  std::string_view define(std::string_view name);
  std::string_view refer(std::string_view name) const;
  // Whether the current input has renamed any name so far.
  bool renamed_any() const noexcept { return !renamed_.empty(); }

 private:
  std::unordered_set<std::string> held_;
  std::unordered_map<std::string, std::string> renamed_;  // this input's old -> new
  // The next suffix to try for a name, so that a name repeated n times
  // costs n tries and not n squared.
  std::unordered_map<std::string, unsigned> next_suffix_;
  std::string out_;
};

// What a merge of bodies keeps unique: bookmarks (ids and names) and the
// drawings' ids.
struct BodyIds {
  UniqueNumbers bookmark_ids;
  UniqueNames bookmark_names;
  UniqueNumbers drawing_ids;
  void next_input() {
    bookmark_ids.next_input();
    bookmark_names.next_input();
    drawing_ids.next_input();
  }
};

}  // namespace fdx

#endif
