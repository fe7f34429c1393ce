// Document markup: content in both formats (every way of rendering it
// alike), tables and the summary (the input serving as both main part and
// core properties; each of their ways alike, the summary's walk in two
// parts too), the body cut and the
// carrying of a body into a merge.
#include <cstring>
#include <string>
#include <string_view>

#include "edit/carried_body.h"
#include "read/docx_info.h"
#include "read/docx_read.h"
#include "fennwick_docx.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fdx::MallocPtr<char> xml = fuzz::terminated_copy(data, size);
  // Every way the renderer has gives the same bytes and the same result.
  for (int format = 0; format <= 1; ++format) {
    fdx::Buf out, searched;
    const int rc = docx_extract_content(xml.get(), size, format, out.get());
    const int rc_searched = fdx::extract_content(xml.get(), size, format, searched.get(), fdx::ContentPath::searches);
    const std::string_view text(out.data(), out.size());
    fuzz::require(rc == rc_searched && text == std::string_view(searched.data(), searched.size()),
                  "tag lists render differently from the searches");
  }
  // Rendered in two parts, split where the renderer guesses and at a third
  // of the input, the text is the same.
  for (int format = 0; format <= 1; ++format) {
    fdx::Buf whole;
    const int rc = docx_extract_content(xml.get(), size, format, whole.get());
    auto run_now = [](void *, void (*work)(void *), void *arg) { work(arg); };
    auto no_wait = [](void *) {};
    auto keep = [](void *into, std::string_view piece) {
      static_cast<std::string *>(into)->append(piece);
      return true;
    };
    for (const char *at : {static_cast<const char *>(nullptr), static_cast<const char *>(xml.get() + size / 3)}) {
      const fdx::ContentSplit split{{run_now, no_wait, nullptr}, at};
      std::string text;
      fdx::Buf rest;
      const int rc_split =
          fdx::extract_content_drained(xml.get(), size, format, rest.get(), {keep, &text, 64}, &split);
      text.append(rest.data(), rest.size());
      fuzz::require(rc == rc_split && text == std::string_view(whole.data(), whole.size()),
                    "a render in two parts differs from the whole");
    }
  }
  {
    fdx::Buf out, searched;
    const int rc = docx_extract_tables_json(xml.get(), size, out.get());
    if (rc == 0) fuzz::require(fuzz::is_json({out.data(), out.size()}, true), "tables are not a JSON array");
    const int rc_searched = fdx::extract_tables(xml.get(), size, searched.get(), fdx::ContentPath::searches);
    fuzz::require(rc == rc_searched && std::string_view(out.data(), out.size()) ==
                                           std::string_view(searched.data(), searched.size()),
                  "tables from tag lists differ from the searched ones");
  }
  {
    docx_doc doc{};
    doc.in_use = 1;
    doc.doc_xml = xml.get();
    doc.doc_xml_len = size;
    doc.core_xml = xml.get();
    doc.core_xml_len = size;
    fdx::Buf out, searched;
    const int rc = docx_build_info_json(&doc, out.get());
    if (rc == 0) fuzz::require(fuzz::is_json({out.data(), out.size()}, false), "info is not a JSON object");
    const int rc_searched = fdx::build_info_json(&doc, searched.get(), nullptr, fdx::InfoWalk::searches);
    fuzz::require(rc == rc_searched && std::string_view(out.data(), out.size()) ==
                                           std::string_view(searched.data(), searched.size()),
                  "the summary's scanned walk differs from the searched one");
    // Its blocks walked in two parts, cut where the walk guesses and at a
    // third of the input, it says the same.
    const fdx::HelperThread at_once{[](void *, void (*work)(void *), void *arg) { work(arg); }, [](void *) {},
                                    nullptr};
    for (const char *at : {static_cast<const char *>(nullptr), static_cast<const char *>(xml.get() + size / 3)}) {
      fdx::Buf split;
      const int rc_split = fdx::build_info_json(&doc, split.get(), &at_once, fdx::InfoWalk::fastest, at);
      fuzz::require(rc == rc_split && std::string_view(out.data(), out.size()) ==
                                          std::string_view(split.data(), split.size()),
                    "the summary's walk in two parts differs from the one walk");
    }
  }
  size_t len = 1;
  fdx::MallocPtr<char> inner(docx_extract_body_inner(xml.get(), size, &len));
  if (inner) fuzz::require(len <= size && inner.get()[len] == '\0', "body cut longer than the document");
  // Carried into a merge twice, so that the second copy's ids clash with
  // the first's: markup that refers to nothing carries as it is.
  {
    fdx::BodyIds ids;
    fdx::RootNamespaces ns;
    fdx::InputNamespaces input;
    for (int copy = 0; copy < 2; ++copy) {
      fdx::Buf out;
      ids.next_input();
      fuzz::require(fdx::carry_body(xml.get(), xml.get() + size, input, &ids, &ns, out.get()) == 0,
                    "a body did not carry");
      if (copy == 0 && !std::memchr(xml.get(), '<', size))
        fuzz::require(std::string_view(out.data(), out.size()) == std::string_view(xml.get(), size),
                      "text without markup carried changed");
    }
  }
  return 0;
}
