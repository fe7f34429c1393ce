// The public calls that write files, when the disk refuses part of the
// output: each reports the step that failed and leaves what stood at the
// output path as it was, also when the output path names its own input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fennwick_docx.h"
#include "file_limit.h"
#include "zip_fixture.h"

namespace {

constexpr rlim_t kLimit = 64 << 10;

class PublicFailedWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    // A megabyte of incompressible text: any package holding it outgrows
    // the limit, while the input files themselves are already written.
    fixture::write_docx(big_, fixture::document_xml("<w:p><w:r><w:t>" + fixture::noise(1 << 20) +
                                                    " marker</w:t></w:r></w:p>"));
    fixture::write_docx(out_, fixture::document_xml("<w:p><w:r><w:t>standing</w:t></w:r></w:p>"));
    big_before_ = fixture::read_file(big_);
    out_before_ = fixture::read_file(out_);
  }

  // The calls leave no temporary file behind: only the two inputs remain.
  void ExpectOnlyTheInputs() {
    size_t files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);
    EXPECT_EQ(fixture::read_file(big_), big_before_);
    EXPECT_EQ(fixture::read_file(out_), out_before_);
  }

  fixture::TempDir dir_;
  std::string big_ = dir_.file("big.docx");
  std::string out_ = dir_.file("out.docx");
  std::string big_before_, out_before_;
};

TEST_F(PublicFailedWrites, Write) {
  const std::string text = fixture::noise(1 << 20);
  for (int format : {0, 1}) {
    EXPECT_EQ(fixture::with_file_size_limit(kLimit, [&] {
                return docx_write(text.c_str(), format, out_.c_str()) == 0 &&
                       std::string(docx_last_error()) == "failed to finalize zip: " + out_;
              }),
              0)
        << "format " << format;
  }
  ExpectOnlyTheInputs();
}

TEST_F(PublicFailedWrites, Merge) {
  const std::string list = "[\"" + big_ + "\",\"" + big_ + "\"]";
  for (const std::string &target : {out_, big_}) {
    EXPECT_EQ(fixture::with_file_size_limit(kLimit, [&] {
                return docx_merge(list.c_str(), target.c_str()) == 0 &&
                       std::string(docx_last_error()) == "failed to finalize zip: " + target;
              }),
              0)
        << target;
  }
  ExpectOnlyTheInputs();
}

TEST_F(PublicFailedWrites, Replace) {
  int h = docx_open(big_.c_str());
  ASSERT_GE(h, 0) << docx_last_error();
  for (const std::string &target : {out_, big_}) {
    EXPECT_EQ(fixture::with_file_size_limit(kLimit, [&] {
                return docx_text_replace(h, "marker", "MARKER", target.c_str()) == -1 &&
                       std::string(docx_last_error()) == "finalize failed: " + target;
              }),
              0)
        << target;
  }
  docx_close(h);
  ExpectOnlyTheInputs();
}

}  // namespace
