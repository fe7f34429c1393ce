// List numbering as Word shows it: one counter per list and level, with
// start values, overrides and restarts, and the label each item carries.
#ifndef FENNWICK_RICH_LISTS_H
#define FENNWICK_RICH_LISTS_H

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "package/parts.h"

namespace fdx::rich {

struct ListMark {
  bool ordered = false;  // GFM can write it as "N. "
  long number = 0;       // the item's number, when ordered
  std::string label;     // when not ordered: the label Word shows (letters, roman, text), "" for bullets
  int key = 0;           // the counter set the item counts in: items of one list share it
};

// The label of number n in a numFmt ("decimal", "lowerRoman", ...).
std::string format_number(long n, std::string_view format);

class ListCounters {
 public:
  explicit ListCounters(const Numbering &numbering) noexcept : numbering_(numbering) {}

  // Counts an item of list num_id at level (0..8) and says how it is
  // marked; false when the numbering has no such list.
  bool item(int num_id, int level, ListMark *out);

 private:
  struct Set {
    long value[9] = {};
    bool started[9] = {};
  };
  const Numbering &numbering_;
  // Lists that share an abstract definition count on together, as Word
  // numbers them; a start override restarts its level the first time its
  // list is used.
  std::map<int, Set> sets_;
  std::set<std::pair<int, int>> overrides_applied_;
};

}  // namespace fdx::rich

#endif
