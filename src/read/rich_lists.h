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
  // It points into its own maps.
  ListCounters(const ListCounters &) = delete;
  ListCounters &operator=(const ListCounters &) = delete;

  // Counts an item of list num_id at level (0..8) and says how it is
  // marked; false when the numbering has no such list.
  bool item(int num_id, int level, ListMark *out);

 private:
  struct Set {
    long value[9] = {};
    bool started[9] = {};
  };
  // What an item needs of its list's definition, looked up once per list
  // rather than level by level for every item.
  struct List {
    const Num *num = nullptr;  // null when the numbering has no such list
    Set *set = nullptr;        // the counters it counts in
    int key = 0;
    const NumLevel *levels[9] = {};  // each level's definition, null where there is none
  };
  List &list(int num_id);

  const Numbering &numbering_;
  std::map<int, List> lists_;
  List *last_ = nullptr;  // items of one list mostly follow one another
  int last_id_ = 0;
  // Lists that share an abstract definition count on together, as Word
  // numbers them; a start override restarts its level the first time its
  // list is used.
  std::map<int, Set> sets_;
  std::set<std::pair<int, int>> overrides_applied_;
};

}  // namespace fdx::rich

#endif
