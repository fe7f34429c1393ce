#include <gtest/gtest.h>
#include "fennwick_docx.h"
TEST(Smoke, ErrorStartsEmpty) { EXPECT_STREQ(docx_last_error(), ""); }
