// Throughput of the three readers over bodies built in memory. Bytes per
// second should stay flat from 1,000 to 100,000 paragraphs: every walk is
// one forward pass over word/document.xml.
//
// Arguments: paragraph count, and 1 to put a 3x3 table after every 20th
// paragraph (0 for none).
#include <benchmark/benchmark.h>

#include <string>

#include "fennwick_docx.h"

namespace {

// Three runs make up the paragraph: bold, plain with an entity and kept leading space, and italic
// with a tab and a break, so a reader meets formatting changes and non-text elements in each one.
std::string paragraph(int i) {
  std::string p = "<w:p w:rsidR=\"00A1B2C3\">";
  // Every tenth paragraph is a heading, its level cycling through 1 to 3: i = 0 gives Heading1, i
  // = 10 gives 1 + 10 % 3 = Heading2, i = 20 gives Heading3, i = 30 Heading1 again.
  if (i % 10 == 0) p += "<w:pPr><w:pStyle w:val=\"Heading" + std::to_string(1 + i % 3) + "\"/></w:pPr>";
  p += "<w:r><w:rPr><w:b/></w:rPr><w:t>Lorem ipsum dolor</w:t></w:r>"
       "<w:r><w:t xml:space=\"preserve\"> sit amet, consectetur &amp; adipiscing elit</w:t></w:r>"
       "<w:r><w:rPr><w:i/></w:rPr><w:tab/><w:t>sed do eiusmod</w:t><w:br/></w:r></w:p>";
  return p;
}

std::string table() {
  std::string t = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
  for (int row = 0; row < 3; ++row) {
    t += "<w:tr>";
    for (int col = 0; col < 3; ++col) {
      // Cells are numbered 0 to 8 across the rows. The quotes and the real tab character in the
      // text are ones a JSON string must escape.
      t += "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>cell " +
           std::to_string(row * 3 + col) + " \"q\"\t</w:t></w:r></w:p></w:tc>";
    }
    t += "</w:tr>";
  }
  return t + "</w:tbl>";
}

std::string document(int paragraphs, bool tables) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  const std::string tbl = table();
  for (int i = 0; i < paragraphs; ++i) {
    xml += paragraph(i);
    // i counts from 0, so the remainder 19 falls on the 20th, 40th and later paragraphs: 1,000
    // paragraphs carry 50 tables.
    if (tables && i % 20 == 19) xml += tbl;
  }
  return xml + "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:document>";
}

template <class Work>
void run(benchmark::State &state, Work work) {
  // Built before the timed loop, so composing the input costs the measurement nothing.
  const std::string xml = document(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    // A fresh buffer for each iteration keeps output from piling up, and puts its growth and
    // release inside the measured time.
    docx_buf out;
    docx_buf_init(&out);
    if (work(xml, &out) != 0) state.SkipWithError(docx_last_error());
    benchmark::DoNotOptimize(out.data);
    docx_buf_free(&out);
  }
  // Counts input bytes, not output, so readers with outputs of different sizes compare on one
  // scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(xml.size()));
}

void BM_ContentMarkdown(benchmark::State &state) {
  run(state, [](const std::string &xml, docx_buf *out) { return docx_extract_content(xml.data(), xml.size(), 0, out); });
}

void BM_ContentPlain(benchmark::State &state) {
  run(state, [](const std::string &xml, docx_buf *out) { return docx_extract_content(xml.data(), xml.size(), 1, out); });
}

void BM_TablesJson(benchmark::State &state) {
  run(state, [](const std::string &xml, docx_buf *out) { return docx_extract_tables_json(xml.data(), xml.size(), out); });
}

void BM_InfoJson(benchmark::State &state) {
  run(state, [](const std::string &xml, docx_buf *out) {
    // The record is filled by hand with the main part alone, everything else zero. It borrows the
    // text of xml, which outlives the call; the cast is there because the field is not const.
    docx_doc doc{};
    doc.in_use = 1;
    doc.doc_xml = const_cast<char *>(xml.c_str());
    doc.doc_xml_len = xml.size();
    return docx_build_info_json(&doc, out);
  });
}

void sizes(benchmark::internal::Benchmark *b) {
  for (int tables : {0, 1}) {
    // The order of the pair matters: run reads the paragraph count from range(0) and the table
    // switch from range(1).
    for (int n : {1000, 10000, 100000}) b->Args({n, tables});
  }
  b->ArgNames({"paragraphs", "tables"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ContentMarkdown)->Apply(sizes);
BENCHMARK(BM_ContentPlain)->Apply(sizes);
BENCHMARK(BM_TablesJson)->Apply(sizes);
BENCHMARK(BM_InfoJson)->Apply(sizes);

}  // namespace
