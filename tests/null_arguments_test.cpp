// The exported building blocks handed null pointers: a refusal naming the
// function, never a crash; and sizes that would wrap are refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "fennwick_docx.h"

namespace {

// One row of the table below: a call that passes a null, and the name that must end the message
// "NULL argument to ...". The name is spelled out by hand, so a function reporting under another
// name fails its row.
struct Refusal {
  const char *function;
  std::function<int()> call;  // -1 (or 1 for a null pointer result) when refused
};

// Turns a pointer result into the same convention as the int calls, nonzero for a refusal, so that
// one check in the loop serves both kinds.
int null_result(const void *p) { return p ? 0 : 1; }

TEST(NullArguments, BuildingBlocksRefuseByName) {
  docx_buf b;
  docx_buf_init(&b);
  // Value-initialised, so its members are zero or null: a document pointer that is itself valid
  // but leads to no content.
  docx_doc no_part{};
  char *data = nullptr;
  size_t len = 0;
  const char xml[] = "<w:body><w:p/></w:body>";
  // Leaves out the terminating NUL that sizeof counts: the array has 24 bytes, so end is xml + 23,
  // just past the last '>'.
  const char *end = xml + sizeof xml - 1;
  // The lambdas capture by reference and share b, data and len, so the checks after the loop cover
  // what every row did to them.
  const Refusal cases[] = {
      {"docx_buf_reserve", [] { return docx_buf_reserve(nullptr, 10); }},
      {"docx_buf_append", [] { return docx_buf_append(nullptr, "x", 1); }},
      {"docx_buf_append", [&] { return docx_buf_append(&b, nullptr, 1); }},
      {"docx_buf_append_cstr", [] { return docx_buf_append_cstr(nullptr, "x"); }},
      {"docx_buf_printf", [] { return docx_buf_printf(nullptr, "%d", 1); }},
      {"docx_buf_printf", [&] { return docx_buf_printf(&b, nullptr); }},
      {"docx_read_file", [&] { return docx_read_file(nullptr, &data, &len); }},
      {"docx_read_file", [&] { return docx_read_file("x", nullptr, &len); }},
      {"docx_read_file", [&] { return docx_read_file("x", &data, nullptr); }},
      {"docx_zip_extract", [&] { return null_result(docx_zip_extract(nullptr, 4, "a", &len)); }},
      {"docx_zip_extract", [&] { return null_result(docx_zip_extract("abcd", 4, nullptr, &len)); }},
      {"docx_zip_extract", [&] { return null_result(docx_zip_extract("abcd", 4, "a", nullptr)); }},
      {"docx_find_tag", [&] { return null_result(docx_find_tag(xml, end, nullptr)); }},
      {"docx_find_close", [&] { return null_result(docx_find_close(nullptr, end, "w:p")); }},
      {"docx_find_close", [&] { return null_result(docx_find_close(xml + 1, end, nullptr)); }},
      {"docx_extract_body_inner", [&] { return null_result(docx_extract_body_inner(nullptr, 4, &len)); }},
      {"docx_extract_body_inner", [&] { return null_result(docx_extract_body_inner(xml, sizeof xml - 1, nullptr)); }},
      {"docx_extract_content", [&] { return docx_extract_content(nullptr, 4, 0, &b); }},
      {"docx_extract_content", [&] { return docx_extract_content(xml, sizeof xml - 1, 0, nullptr); }},
      {"docx_extract_tables_json", [&] { return docx_extract_tables_json(nullptr, 4, &b); }},
      {"docx_extract_tables_json", [&] { return docx_extract_tables_json(xml, sizeof xml - 1, nullptr); }},
      {"docx_build_info_json", [&] { return docx_build_info_json(nullptr, &b); }},
      {"docx_build_info_json", [&] { return docx_build_info_json(&no_part, &b); }},
      {"docx_replace_impl", [&] {
         int n = 0;
         return docx_replace_impl(nullptr, "a", "b", "out.docx", &n, 1, 0);
       }},
      {"docx_replace_impl", [&] { return docx_replace_impl(&no_part, "a", "b", "out.docx", nullptr, 1, 0); }},
  };
  for (const Refusal &c : cases) {
    // Neighbouring rows often expect the same message, so without this a call that set no error
    // could pass on the one left by the row before.
    docx_clear_error();
    const int rc = c.call();
    EXPECT_NE(rc, 0) << c.function;
    EXPECT_EQ(std::string(docx_last_error()), std::string("NULL argument to ") + c.function);
  }
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(b.data, nullptr);  // nothing was appended to the buffer passed along
}

TEST(NullArguments, FunctionsReturningNothingDoNothing) {
  // A marker message: the last check finds it unchanged only if none of these calls,
  // docx_set_error(nullptr) included, replaced it.
  docx_set_error("before");
  docx_buf_init(nullptr);
  docx_buf_free(nullptr);
  docx_buf_clear(nullptr);
  docx_set_error(nullptr);
  docx_xml_escape("a<b", nullptr);
  docx_xml_decode_entities("a&amp;", 6, nullptr);
  docx_buf b;
  docx_buf_init(&b);
  // Here the buffer is valid and the source is null, with a length of 6 that must not be read;
  // b.data staying null shows that nothing was allocated.
  docx_xml_decode_entities(nullptr, 6, &b);
  docx_xml_escape(nullptr, &b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_STREQ(docx_last_error(), "before");
}

TEST(NullArguments, SizesThatWouldWrapAreRefused) {
  docx_buf b;
  docx_buf_init(&b);
  ASSERT_EQ(docx_buf_append(&b, "abc", 3), 0);
  // With 3 bytes held, SIZE_MAX wraps the sum to 2. SIZE_MAX - 3 gives exactly SIZE_MAX, which
  // wraps to 0 only when one more byte is added. The source has a single character, so the refusal
  // must come before any copying.
  for (size_t n : {SIZE_MAX, SIZE_MAX - 3}) {
    docx_clear_error();
    EXPECT_EQ(docx_buf_append(&b, "x", n), -1) << n;
    EXPECT_STREQ(docx_last_error(), "out of memory");
  }
  // This call returns nothing, so its refusal can only be seen in the buffer, which must still
  // hold the three bytes.
  docx_xml_decode_entities("x", SIZE_MAX - 1, &b);
  EXPECT_EQ(std::string(b.data, b.len), "abc");  // the buffer is as it was
  docx_buf_free(&b);
  // One byte more than SIZE_MAX wraps to 0, so a size computed that way would look tiny. The
  // result is a pointer, hence nullptr for the refusal.
  EXPECT_EQ(docx_tls_put("x", SIZE_MAX), nullptr);
  EXPECT_STREQ(docx_last_error(), "out of memory for TLS buffer");
}

}  // namespace
