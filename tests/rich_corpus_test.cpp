// The rich reading over every real-world package of the shared corpus:
// each renders, cmark-gfm reads the result, and every word of the body's
// text is in the text the reader sees.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "fennwick_docx.h"
#include "gfm_ast.h"

namespace {

// Word characters: ASCII letters and digits, and every other character
// but the Unicode spaces and punctuation of U+00A0, U+2000..U+206F,
// U+3000..U+303F and U+FEFF. Returns the length of the character at s[i]
// and whether it is one.
size_t char_at(const std::string &s, size_t i, bool *word) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return 1;
  }
  const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  uint32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  *word = !(cp == 0xA0 || (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F) || cp == 0xFEFF);
  return n;
}

std::vector<std::string> words(const std::string &s) {
  std::vector<std::string> out;
  std::string w;
  for (size_t i = 0; i < s.size();) {
    bool word = false;
    const size_t n = char_at(s, i, &word);
    if (word) {
      w.append(s, i, n);
    } else if (!w.empty()) {
      out.push_back(w);
      w.clear();
    }
    i += n;
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// Text with everything but word characters taken out.
std::string squeezed(const std::string &s) {
  std::string out;
  for (const std::string &w : words(s)) out += w;
  return out;
}

std::string decoded(std::string_view raw) {
  docx_buf b;
  docx_buf_init(&b);
  docx_xml_decode_entities(raw.data(), raw.size(), &b);
  std::string s(b.data ? b.data : "", b.len);
  docx_buf_free(&b);
  return s;
}

// The body's text as a reader of the markup finds it: the character data
// of every w:t outside mc:Fallback (the stand-in for what mc:Choice holds)
// and outside deletions and the old places of moved text,
// with paragraph ends, tabs, breaks and text-box edges between words.
std::string body_text(const std::string &xml) {
  std::string out;
  int fallback = 0;
  for (size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    const std::string_view rest(xml.data() + at, std::min<size_t>(xml.size() - at, 32));
    auto is = [&](std::string_view tag) {
      return rest.substr(0, tag.size()) == tag &&
             (rest.size() == tag.size() || std::string_view(" />").find(rest[tag.size()]) != std::string_view::npos);
    };
    if (is("<mc:Fallback") || is("<w:moveFrom") || is("<w:del")) ++fallback;
    else if ((is("</mc:Fallback") || is("</w:moveFrom") || is("</w:del")) && fallback > 0) --fallback;
    else if (is("</w:p") || is("<w:tab") || is("<w:br") || is("<w:cr") || is("<w:txbxContent") ||
             is("</w:txbxContent") || is("</w:tc"))
      out += ' ';
    else if (is("<w:t") && !fallback) {
      const size_t gt = xml.find('>', at);
      if (gt == std::string::npos || xml[gt - 1] == '/') continue;
      const size_t close = xml.find("</w:t>", gt);
      if (close == std::string::npos) break;
      out += decoded(std::string_view(xml).substr(gt + 1, close - gt - 1));
      at = close;
    }
  }
  return out;
}

TEST(RichCorpus, EveryDocumentRendersAndKeepsEveryWord) {
  FDX_REQUIRE_CORPUS(fixture::corpus_dir());
  const std::vector<std::string> paths = fixture::corpus_packages();
  ASSERT_FALSE(paths.empty());
  size_t opened = 0;
  for (const std::string &rel : paths) {
    const std::string path = fixture::corpus_dir() + "/" + rel;
    const int h = docx_open(path.c_str());
    if (h < 0) continue;  // refused packages are the plain reading's tests' concern
    ++opened;
    const docx_doc *d = docx_doc_get(h);
    const std::string plain = body_text(std::string(d->doc_xml, d->doc_xml_len));
    const char *md = docx_content_rich(h, DOCX_RICH_ALL);
    ASSERT_NE(md, nullptr) << rel << ": " << docx_last_error();
    const gfm::Ast ast = gfm::parse(md);
    docx_close(h);
    const std::string seen = squeezed(ast.text);
    size_t missing = 0;
    std::string first_missing;
    for (const std::string &w : words(plain)) {
      if (seen.find(w) == std::string::npos) {
        if (!missing++) first_missing = w;
      }
    }
    EXPECT_EQ(missing, 0u) << rel << ": \"" << first_missing << "\" and " << missing - (missing > 0) << " more";
  }
  EXPECT_GT(opened, paths.size() / 2);
}

}  // namespace
