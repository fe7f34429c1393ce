// Many find and replacement pairs in one pass over each part: the body,
// and with DOCX_REPLACE_ALL_PARTS the other parts whose text a reader
// shows (headers, footers, footnotes, endnotes, comments), found through
// the main part's relationships. Those parts are paragraphs of runs like
// the body, so the one planner serves them all. A part that does not
// change is copied as stored, compressed bytes and all.
#include "edit/replace_many.h"

#include <memory>
#include <string_view>
#include <vector>

#include "edit/docx_replace.h"
#include "common/owners.h"
#include "package/package.h"
#include "package/parts.h"

namespace {

// The relationship kinds of the main part whose targets hold text.
constexpr std::string_view kTextParts[] = {"header", "footer", "footnotes", "endnotes", "comments"};

bool holds_text(const fdx::Relationship &rel) {
  if (rel.external || rel.target.empty()) return false;
  for (std::string_view kind : kTextParts)
    if (rel.is(kind)) return true;
  return false;
}

// One part written anew, and the bytes it was given.
struct Replaced {
  std::string name;
  fdx::Buf bytes;
};

}  // namespace

int fdx::replace_many(const docx_doc *doc, const char *const *finds, const char *const *reps, size_t count,
                      const char *out_path, unsigned options, int *counts, const HelperThread *helper,
                      int *out_total) {
  PairReplacer pairs;
  if (pairs.init(finds, reps, count, (options & DOCX_REPLACE_MATCH_CASE) != 0,
                 (options & DOCX_REPLACE_WHOLE_WORD) != 0) != 0)
    return -1;
  const char *xml = doc->doc_xml ? doc->doc_xml : "";
  const size_t len = doc->doc_xml ? static_cast<size_t>(doc->doc_xml_len) : 0;
  ReplacedText body;
  bool body_changed = false;
  if (pairs.replace_part(xml, len, &body, &body_changed, helper) != 0) return -1;

  std::vector<std::unique_ptr<Replaced>> replaced;
  if (options & DOCX_REPLACE_ALL_PARTS) {
    const Parts view(*doc);
    const std::string_view main = view.main_part();
    std::vector<std::string_view> seen;  // a part two relationships name is replaced once
    for (const Relationship &rel : view.relationships().list) {
      if (!holds_text(rel) || equals_nocase(rel.target, main)) continue;
      bool again = false;
      for (std::string_view s : seen) again = again || equals_nocase(s, rel.target);
      if (again) continue;
      seen.push_back(rel.target);
      const std::string_view part = view.part(rel.target);
      if (part.empty()) continue;
      auto r = std::make_unique<Replaced>();
      bool changed = false;
      if (pairs.replace_part(part.data(), part.size(), r->bytes.get(), &changed) != 0) return -1;
      if (!changed) continue;
      r->name = rel.target;
      replaced.push_back(std::move(r));
    }
  }
  std::vector<NewPart> new_parts;
  for (const auto &r : replaced) new_parts.push_back(NewPart{r->name, {r->bytes.data(), r->bytes.size()}});
  const PartBytes main_xml = body_changed ? body.bytes() : PartBytes{std::string_view(xml, len), {}};
  if (zip_rewrite_pieces(doc->zip_data, static_cast<size_t>(doc->zip_len), main_xml, new_parts.data(),
                         new_parts.size(), out_path, helper) != 0)
    return -1;
  if (counts)
    for (size_t i = 0; i < count; ++i) counts[i] = pairs.counts()[i];
  *out_total = pairs.total();
  return 0;
}
