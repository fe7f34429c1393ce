// The ids Word gives paragraphs and comments, kept unique in the merged
// document: w14:paraId and w14:textId on paragraphs and table rows, and the
// durable ids of comments (commentsIds, commentsExtensible). They are
// eight hexadecimal digits below a limit (paraId and textId below
// 0x80000000, durableId below 0x7FFFFFFF); each document drew them on its
// own, so a second copy of a document repeats every one, and Word then
// pairs a comment's extended properties with the wrong paragraph.
//
// The rule is the bookmarks' (edit/unique_ids.h): a value is kept unless
// an earlier input (or, for paraIds and durable ids, earlier markup of the
// same input) holds it; a taken value gets a fresh one (each occurrence
// its own), and the input's
// references to it (commentsExtended's paraId and paraIdParent,
// commentsIds' paraId, commentsExtensible's durableId) follow. A value
// that is not such an id is left as written.
//
// A large document has an id on every paragraph, so the tables are flat
// (open addressing over 32-bit keys): a node per id would cost more than
// the rest of the merge of its body.
#ifndef FENNWICK_COMPOSE_PARA_IDS_H
#define FENNWICK_COMPOSE_PARA_IDS_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fdx::compose {

// Keys below 0xFFFFFFFF, each with a value.
class FlatTable32 {
 public:
  // The value of `key`, or null.
  const uint32_t *find(uint32_t key) const;
  // Inserts key -> value; false (and the value left) when the key is held.
  bool insert(uint32_t key, uint32_t value);
  // Room for `count` keys, where the table is still empty: a table sized
  // once is spared its rehashes.
  void expect(size_t count);
  // Inserts or replaces.
  void set(uint32_t key, uint32_t value);
  void clear();

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  struct Slot {
    uint32_t key = kEmpty, value = 0;
  };
  size_t home(uint32_t key) const { return (key * 0x9E3779B1u) & (slots_.size() - 1); }
  void grow();

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

class HexIds {
 public:
  // `repeats`: an input may repeat a value (Word writes one textId on
  // many paragraphs): its repeats of a value it holds are kept.
  HexIds(uint32_t limit, bool repeats) : limit_(limit), repeats_(repeats) {}
  void next_input();
  // About how many values are coming (read when the first is defined).
  void expect(size_t count) { expected_ = count; }
  // `referenced`: refer() must find what the value became. Only comments'
  // paragraphs and durable ids are referred to; a body's many paragraph
  // ids are not, and are not recorded.
  std::string_view define(std::string_view v, bool referenced);
  std::string_view refer(std::string_view v);

 private:
  bool parse(std::string_view v, uint32_t *out) const;
  std::string_view write(uint32_t v);

  uint32_t limit_;
  bool repeats_;
  uint32_t input_ = 0;
  FlatTable32 held_;     // value -> the input that holds it
  FlatTable32 renamed_;  // this input's old -> new
  bool renamed_any_ = false;
  size_t expected_ = 0;
  uint32_t next_ = 1;    // where the search for a fresh value starts
  char out_[9] = {};
};

struct ParaIds {
  HexIds para{0x80000000u, false}, text{0x80000000u, true}, durable{0x7FFFFFFFu, false};
  // A body of `bytes` holds at most about one paragraph id (and one text
  // id) per this many bytes: Word's paragraphs are rarely shorter.
  static constexpr size_t kBytesPerParagraph = 256;
  void expect_body(size_t bytes) {
    para.expect(bytes / kBytesPerParagraph);
    text.expect(bytes / kBytesPerParagraph);
  }
  void next_input() {
    para.next_input();
    text.next_input();
    durable.next_input();
  }
};

}  // namespace fdx::compose

#endif
