// The check every writer and every replacement makes of the text it is
// about to store: a document part is XML 1.0 in UTF-8, so the text must be
// valid UTF-8 and hold only characters XML 1.0 can carry. Anything else
// gives a part that Word, LibreOffice and python-docx refuse, while the
// call that wrote it would report success.
//
// XML 1.0's characters are tab, line feed, carriage return, U+0020 to
// U+D7FF, U+E000 to U+FFFD and U+10000 to U+10FFFF. Valid UTF-8 has no
// overlong forms, no encoded surrogates and nothing past U+10FFFF.
#ifndef FENNWICK_XML_TEXT_H
#define FENNWICK_XML_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fdx {

// Where a text first breaks the rule. `offset` is the 0-based byte offset
// of the sequence that breaks it, or the text's length when none does;
// `code_point` is the character found there when the bytes were valid
// UTF-8 but the character is one XML cannot hold (else 0).
struct TextFault {
  std::size_t offset;
  std::uint32_t code_point;
  bool invalid_utf8;

  bool ok(std::size_t len) const { return offset == len; }
};

// The first fault in `text`, at memory speed for the usual text (ASCII
// printable bytes are passed 16 at a time).
TextFault find_text_fault(std::string_view text);

// True when `text` can be stored. Otherwise sets the error text to
// "WHAT is not valid UTF-8 (byte N)" or "WHAT holds U+XXXX, which a
// document cannot store (byte N)" and returns false. `what` names the text
// for the caller ("text", "replacement").
bool check_document_text(std::string_view text, const char *what);

}  // namespace fdx

#endif
