/*
 * Counts list items and decides whether each is written as a bullet, a number GFM can hold, or a
 * spelled-out label. An item first finds its list's cached definition and counter set, then
 * advances its level, marks deeper levels to start again, and finally reads the level's text to
 * choose the form. Counters persist between calls and may be shared by several lists, so items
 * must arrive once each, in document order. The formatting helpers keep no state.
 */
#include "read/rich_lists.h"

namespace fdx::rich {

namespace {

std::string roman(long n, bool upper) {
  // Largest value first, with the subtractive pairs in place, so greedy subtraction suffices: 1994
  // gives m, cm, xc, iv.
  static constexpr struct {
    long v;
    const char *s;
  } kDigits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                 {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  if (n <= 0 || n > 39999) return std::to_string(n);
  std::string out;
  for (const auto &d : kDigits) {
    for (; n >= d.v; n -= d.v) out += d.s;
  }
  if (upper) {
    for (char &c : out) c = static_cast<char>(c - 32);
  }
  return out;
}

// Word's letters: a..z, then aa..zz, aaa.. (the letter repeated).
std::string letters(long n, bool upper) {
  // 780 is 26 * 30, which caps a label at thirty letters. Within range, 28 gives index 27 % 26 = 1
  // and length 27 / 26 + 1 = 2, hence "bb".
  if (n <= 0 || n > 780) return std::to_string(n);
  const char c = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
  return std::string(static_cast<size_t>((n - 1) / 26 + 1), c);
}

std::string ordinal(long n) {
  const long t = n % 100;
  // The last two digits are tested first: 111 takes "th", while 121 falls through to its last
  // digit and takes "st".
  const char *suffix = (t >= 11 && t <= 13) ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

bool is_bullet(std::string_view format) { return format == "bullet" || format == "none"; }

// Formats GFM can write as the number of an ordered item.
bool is_decimal(std::string_view format) {
  return format == "decimal" || format == "decimalZero" || format == "decimalFullWidth" ||
         format == "decimalHalfWidth" || format.empty();
}

}  // namespace

std::string format_number(long n, std::string_view format) {
  if (format == "lowerRoman") return roman(n, false);
  if (format == "upperRoman") return roman(n, true);
  if (format == "lowerLetter") return letters(n, false);
  if (format == "upperLetter") return letters(n, true);
  if (format == "ordinal") return ordinal(n);
  if (format == "decimalZero" && n >= 0 && n < 10) return "0" + std::to_string(n);
  if (is_bullet(format)) return "";
  return std::to_string(n);
}

ListCounters::List &ListCounters::list(int num_id) {
  if (last_ && last_id_ == num_id) return *last_;
  auto [it, fresh] = lists_.try_emplace(num_id);
  List &l = it->second;
  // An unknown list is cached too, with num and set left null; item() must test num before it
  // touches the set.
  if (fresh && (l.num = numbering_.num(num_id)) != nullptr) {
    const bool own = [&] {
      for (int k = 0; k < 9; ++k) {
        if (l.num->level_override[k].defined) return true;
      }
      return false;
    }();
    // A list with levels of its own counts alone; others count with every
    // list of their abstract definition.
    l.key = own || numbering_.abstract(l.num->abstract_id) == nullptr ? -num_id - 1 : l.num->abstract_id;
    // Map nodes stay put as others are inserted, so this pointer and last_ remain valid.
    l.set = &sets_[l.key];
    for (int k = 0; k < 9; ++k) l.levels[k] = numbering_.level(num_id, k);
  }
  last_ = &l;
  last_id_ = num_id;
  return l;
}

bool ListCounters::item(int num_id, int level, ListMark *out) {
  const List &ls = list(num_id);
  const Num *num = ls.num;
  if (!num || level < 0 || level > 8) return false;
  Set &set = *ls.set;
  static const NumLevel kDefault;
  const NumLevel *lvl = ls.levels[level] ? ls.levels[level] : &kDefault;

  auto start_of = [&](int k) -> long {
    if (num->start_override[k] >= 0) return num->start_override[k];
    return ls.levels[k] ? ls.levels[k]->start : 1;
  };
  // The insert succeeds once per list and level, so a shared counter restarts at the override's
  // first use and then counts on.
  if (num->start_override[level] >= 0 && overrides_applied_.insert({num_id, level}).second) {
    set.started[level] = false;
  }
  if (set.started[level]) {
    ++set.value[level];
  } else {
    set.value[level] = start_of(level);
    set.started[level] = true;
  }
  // Deeper levels start again after this one, unless they say otherwise.
  for (int k = level + 1; k < 9; ++k) {
    const int restart = ls.levels[k] ? ls.levels[k]->restart : -1;
    // restart is compared with the one-based level: negative always restarts, 0 never does, and 1
    // restarts only after an item of level 0.
    if (restart < 0 || level + 1 <= restart) set.started[k] = false;
  }

  out->key = ls.key;
  out->number = set.value[level];
  out->label.clear();
  if (is_bullet(lvl->format)) {
    out->ordered = false;
    return true;
  }
  // The label as Word shows it: %1..%9 stand for the levels' numbers. An
  // item GFM numbers itself needs none, so whether it is one is settled
  // first.
  const std::string &text = lvl->text;
  auto format_of = [&](int k) {
    const NumLevel *l = ls.levels[k];
    return lvl->legal ? std::string_view("decimal") : l ? std::string_view(l->format) : "decimal";
  };
  auto reference = [&](size_t i) {
    return text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9';
  };
  bool only_number = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (reference(i)) {
      if (!is_decimal(format_of(text[i + 1] - '1'))) only_number = false;
      ++i;
    } else {
      const char c = text[i];
      if (!(c == '.' || c == ')' || c == '(' || c == ' ')) only_number = false;
    }
  }
  // GFM accepts at most nine digits in an ordered item's number.
  out->ordered = only_number && is_decimal(lvl->format) && out->number >= 0 && out->number <= 999999999;
  if (out->ordered) return true;
  std::string label;
  for (size_t i = 0; i < text.size(); ++i) {
    if (reference(i)) {
      const int k = text[i + 1] - '1';
      // A level not yet counted shows its start value, so "%1.%2" with no earlier level 0 item can
      // still give "1.1".
      const long v = k <= level && set.started[k] ? set.value[k] : start_of(k);
      label += format_number(v, format_of(k));
      ++i;
    } else {
      label += text[i];
    }
  }
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
  // An empty label means a bullet to the caller, so a blank one falls back to the number.
  out->label = label.empty() ? std::to_string(out->number) + "." : label;
  return true;
}

}  // namespace fdx::rich
