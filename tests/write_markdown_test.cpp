// docx_write_markdown through the C interface: what no real client needs
// to see (the clients' own checks are in styled_write_test.py). Texts that
// nest far deeper than any document, written on several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "fennwick_docx.h"
#include "zip_fixture.h"

namespace {

const char kRich[] =
    "# Title\n\n- a\n  1. b\n\n> quote[^1]\n\n| x | y |\n|---|--:|\n| 1 | **2** |\n\n"
    "[link](https://example.com) and [jump](#title)\n\n[^1]: note\n";

TEST(WriteMarkdownThreads, ConcurrentWritesAgree) {
  fixture::TempDir dir;
  ASSERT_EQ(docx_write_markdown(kRich, dir.file("ref.docx").c_str(), nullptr), 1) << docx_last_error();
  const auto reference = fixture::read_zip(dir.file("ref.docx"));
  std::vector<std::thread> threads;
  std::vector<int> results(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5 && (i == 0 || results[t]); ++i)
        results[t] = docx_write_markdown(kRich, dir.file("t" + std::to_string(t) + ".docx").c_str(), nullptr);
    });
  for (auto &th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(results[t], 1);
    const auto copy = fixture::read_zip(dir.file("t" + std::to_string(t) + ".docx"));
    ASSERT_EQ(copy.size(), reference.size());
    for (size_t i = 0; i < copy.size(); ++i) {
      EXPECT_EQ(copy[i].name, reference[i].name);
      // The core properties carry the time of writing.
      if (copy[i].name != "docProps/core.xml") {
        EXPECT_EQ(copy[i].data, reference[i].data) << copy[i].name;
      }
    }
  }
}

TEST(WriteMarkdownThreads, ConcurrentWritesKeepEveryStrikeThrough) {
  // The parser's table of the characters its inline extensions start at is
  // one for the whole process, set and cleared by every parse: writes on
  // other threads must not take a text's strike-through away.
  std::string text;
  const size_t paragraphs = 3000;
  for (size_t i = 0; i < paragraphs; ++i) text += "Some ~~struck~~ words " + std::to_string(i) + "\n\n";
  fixture::TempDir dir;
  std::vector<std::thread> threads;
  std::vector<size_t> struck(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      const std::string out = dir.file("s" + std::to_string(t) + ".docx");
      for (int i = 0; i < 4; ++i) {
        if (docx_write_markdown(text.c_str(), out.c_str(), nullptr) != 1) return;
        const std::string doc = fixture::read_entry(out, "word/document.xml");
        size_t n = 0;
        for (size_t at = doc.find("<w:strike/>"); at != std::string::npos; at = doc.find("<w:strike/>", at + 1)) ++n;
        struck[t] = i == 0 ? n : std::min(struck[t], n);
      }
    });
  for (auto &th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(struck[t], paragraphs) << "thread " << t;
}

TEST(WriteMarkdown, DeepNestingIsWrittenWithoutRecursion) {
  fixture::TempDir dir;
  const size_t depth = 20000;
  const struct {
    const char *what;
    std::string text;
    std::string expect;  // in word/document.xml
  } cases[] = {
      {"quotes", std::string(depth, '>') + " deep\n", "deep"},
      {"lists, levels capped at nine", [&] {
         std::string s;
         for (size_t i = 0; i < 12; ++i) s += std::string(2 * i, ' ') + "- level\n";
         return s;
       }(), "<w:ilvl w:val=\"8\"/>"},
      {"emphasis", std::string(depth, '*') + "x" + std::string(depth, '*') + "\n", "x"},
      {"links", std::string(depth, '[') + "x" + std::string(depth, ']') + "(u)\n", "x"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.file("deep.docx");
    ASSERT_EQ(docx_write_markdown(c.text.c_str(), out.c_str(), nullptr), 1) << docx_last_error();
    EXPECT_NE(fixture::read_entry(out, "word/document.xml").find(c.expect), std::string::npos);
  }
}

}  // namespace
