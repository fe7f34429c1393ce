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
// same input) holds it; a taken value gets a fresh one, and the input's
// references to it (commentsExtended's paraId and paraIdParent,
// commentsIds' paraId, commentsExtensible's durableId) follow. A value
// that is not such an id is left as written.
#ifndef FENNWICK_COMPOSE_PARA_IDS_H
#define FENNWICK_COMPOSE_PARA_IDS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace fdx::compose {

class HexIds {
 public:
  // `repeats`: an input may repeat a value (Word writes one textId on
  // many paragraphs); every repeat then gets the same value.
  HexIds(uint32_t limit, bool repeats) : limit_(limit), repeats_(repeats) {}
  void next_input();
  std::string_view define(std::string_view v);
  std::string_view refer(std::string_view v);

 private:
  bool parse(std::string_view v, uint32_t *out) const;
  std::string_view write(uint32_t v);

  uint32_t limit_;
  bool repeats_;
  std::unordered_set<uint32_t> held_;
  std::unordered_map<uint32_t, uint32_t> renamed_;  // this input's old -> new
  std::unordered_set<uint32_t> kept_;               // this input's kept values (repeats only)
  uint32_t next_ = 1;                               // where the search for a fresh value starts
  char out_[9] = {};
};

struct ParaIds {
  HexIds para{0x80000000u, false}, text{0x80000000u, true}, durable{0x7FFFFFFFu, false};
  void next_input() {
    para.next_input();
    text.next_input();
    durable.next_input();
  }
};

}  // namespace fdx::compose

#endif
