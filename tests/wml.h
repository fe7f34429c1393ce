// Small builders for WordprocessingML fragments, and helpers that run the
// reading work functions over bytes or open a fixture package, shared by
// the reading tests.
#ifndef FDX_TESTS_WML_H
#define FDX_TESTS_WML_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace wml {

inline std::string t(const std::string &text) { return "<w:t xml:space=\"preserve\">" + text + "</w:t>"; }

// A run; `props` is the inside of its w:rPr (none when empty).
inline std::string r(const std::string &content, const std::string &props = "") {
  return "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") + content + "</w:r>";
}

// A paragraph; `style` becomes its w:pStyle (none when empty).
inline std::string p(const std::string &content, const std::string &style = "") {
  return "<w:p>" + (style.empty() ? "" : "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>") + content +
         "</w:p>";
}

// A paragraph of one plain run of text.
inline std::string text_p(const std::string &text, const std::string &style = "") {
  return p(r(t(text)), style);
}

inline std::string tc(const std::string &content) {
  return "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + content + "</w:tc>";
}

// A row of cells that each hold one paragraph of the given text (an empty
// text gives an empty paragraph).
inline std::string tr(const std::vector<std::string> &texts) {
  std::string row = "<w:tr>";
  for (const std::string &x : texts) row += tc(x.empty() ? "<w:p/>" : text_p(x));
  return row + "</w:tr>";
}

inline std::string tbl(const std::string &rows) {
  return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>"
         "<w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid>" +
         rows + "</w:tbl>";
}

constexpr const char *kSectPr = "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr>";

// docx_extract_content over bytes; the result must be 0.
inline std::string content(const std::string &xml, int format) {
  docx_buf b;
  docx_buf_init(&b);
  EXPECT_EQ(docx_extract_content(xml.c_str(), xml.size(), format, &b), 0) << docx_last_error();
  std::string s(b.data ? b.data : "", b.len);
  docx_buf_free(&b);
  return s;
}

inline std::string body_content(const std::string &body, int format) {
  return content(fixture::document_xml(body), format);
}

// docx_extract_tables_json over bytes; the result must be 0.
inline std::string tables(const std::string &xml) {
  docx_buf b;
  docx_buf_init(&b);
  EXPECT_EQ(docx_extract_tables_json(xml.c_str(), xml.size(), &b), 0) << docx_last_error();
  std::string s(b.data ? b.data : "", b.len);
  docx_buf_free(&b);
  return s;
}

// docx_build_info_json over a record holding the given parts (no core part
// when `core` is null); the result must be 0.
inline std::string info(const std::string &xml, const std::string *core = nullptr) {
  docx_doc d{};
  d.in_use = 1;
  d.doc_xml = const_cast<char *>(xml.c_str());
  d.doc_xml_len = xml.size();
  if (core) {
    d.core_xml = const_cast<char *>(core->c_str());
    d.core_xml_len = core->size();
  }
  docx_buf b;
  docx_buf_init(&b);
  EXPECT_EQ(docx_build_info_json(&d, &b), 0) << docx_last_error();
  std::string s(b.data ? b.data : "", b.len);
  docx_buf_free(&b);
  return s;
}

// A fixture package opened with docx_open, closed when the object goes.
class OpenDoc {
 public:
  explicit OpenDoc(const std::string &document, const std::string &core = "", bool with_core = true) {
    const std::string path = dir_.file("doc.docx");
    fixture::write_docx(path, document, core, with_core);
    handle_ = docx_open(path.c_str());
    EXPECT_GE(handle_, 0) << docx_last_error();
  }
  ~OpenDoc() { docx_close(handle_); }
  OpenDoc(const OpenDoc &) = delete;
  OpenDoc &operator=(const OpenDoc &) = delete;
  int handle() const { return handle_; }

 private:
  fixture::TempDir dir_;
  int handle_ = -1;
};

// A text result as a string; fails the test on null.
inline std::string text_or_fail(const char *result) {
  EXPECT_NE(result, nullptr) << docx_last_error();
  return result ? result : "";
}

}  // namespace wml

#endif
