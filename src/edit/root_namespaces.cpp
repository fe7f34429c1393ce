// Namespace declarations gathered from the inputs' root start tags.
#include "edit/root_namespaces.h"

#include <algorithm>
#include <cstring>

#include "edit/attr_scan.h"
#include "markup/markup.h"
#include "markup/xml_tokens.h"

namespace fdx {

namespace {

using std::string_view;

constexpr string_view kXmlnsColon = "xmlns:";
constexpr string_view kIgnorable = "mc:Ignorable";
constexpr string_view kMcPrefix = "mc";
constexpr string_view kIgnorableOpen = " mc:Ignorable=\"";
constexpr string_view kQuote = "\"";

bool is_space(char c) { return is_space6(static_cast<unsigned char>(c)); }

}  // namespace

const char *root_start_tag(const char *p, const char *end) noexcept {
  while ((p = find_byte(p, end, '<'))) {
    if (end - p < 2) return nullptr;
    if (p[1] == '?') {
      p = find_str(p + 2, end, "?>");
    } else if (end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
      p = find_str(p + 4, end, "-->");
    } else if (p[1] == '!' || p[1] == '/') {
      // With an internal subset this stops at the '>' of the first inner declaration; any further
      // ones begin with '<!' and are skipped the same way.
      p = find_byte(p + 2, end, '>');
    } else {
      return p;
    }
  }
  return nullptr;
}

// Seeding w and r makes collect() drop an input's own copies of them, which would otherwise repeat
// attributes the output root already has.
RootNamespaces::RootNamespaces() : declared_{std::string("w"), std::string("r")} {}

void RootNamespaces::collect(const char *lt, const char *end) {
  AttrScanner scan(lt, end);
  Attr a;
  while (scan.next(&a)) {
    if (a.name.starts_with(kXmlnsColon)) {
      string_view prefix = a.name.substr(kXmlnsColon.size());
      // A later binding of a known prefix is dropped even when its URI differs, since one tag
      // cannot hold the same attribute twice.
      if (declared_.emplace(prefix).second) {
        decls_ += ' ';
        decls_ += a.raw;
      }
    } else if (a.name == kIgnorable) {
      // Taken unfiltered here, because a listed prefix may be declared further on in this tag or
      // by a later input; attributes() does the filtering.
      add_ignorable(a.value);
    }
  }
}

std::string RootNamespaces::attributes() const {
  std::string out = decls_;
  // The attribute's own name needs mc in scope, so without that declaration no list is written.
  if (!declared_.count(std::string(kMcPrefix))) return out;
  std::string list;
  for (const std::string &p : ignorable_) {
    if (!declared_.count(p)) continue;
    if (!list.empty()) list += ' ';
    list += p;
  }
  if (list.empty()) return out;
  out += kIgnorableOpen;
  out += list;
  out += kQuote;
  return out;
}

void RootNamespaces::add_ignorable(string_view list) {
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_space(list[i])) ++i;
    size_t j = i;
    while (j < list.size() && !is_space(list[j])) ++j;
    // The j > i test drops the empty token left by trailing spaces: "w14 wp14 " gives two entries.
    if (j > i && ignorable_seen_.emplace(list.substr(i, j - i)).second) ignorable_.emplace_back(list.substr(i, j - i));
    i = j;
  }
}

void InputNamespaces::read(const char *lt, const char *end) {
  AttrScanner scan(lt, end);
  Attr a;
  while (scan.next(&a)) {
    if (!a.name.starts_with(kXmlnsColon)) continue;
    const string_view prefix = a.name.substr(kXmlnsColon.size());
    const xml::Ns ns = xml::namespace_of(a.value);
    // Assigned rather than accumulated, so when read() runs on several tags the last xmlns:w
    // decides.
    if (prefix == "w") strict = ns == xml::Ns::w && xml::is_strict(a.value);
    if (ns != xml::Ns::r) continue;
    std::string with_colon = std::string(prefix) + ':';
    if (std::find(relationship_prefixes.begin(), relationship_prefixes.end(), with_colon) == relationship_prefixes.end())
      relationship_prefixes.push_back(std::move(with_colon));
  }
}

}  // namespace fdx
