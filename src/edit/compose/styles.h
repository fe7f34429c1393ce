// Styles across the inputs. The output holds the first input's styles;
// a later input's style is looked up when its markup first names it:
//   - the output has a style of that id with the same definition (its
//     bytes, and those of the styles it is based on, alike): shared;
//   - the output has another style of that id: copied under a new id and
//     a new name, unless the first document's styles win, when the id is
//     shared;
//   - the output has no style of that id: copied as it is (a new name
//     only when another style has its name).
// A copy carries its basedOn, link and next styles the same way. A style
// whose paragraphs are numbered is never shared between inputs, so that
// each document's numbering restarts.
//
// A later input whose document defaults differ from the output's has them
// folded into its paragraph styles first (doc_defaults.h): its styles are
// then compared, shared or copied as they look in it. An input with no
// default paragraph style (or no styles at all) gets one holding its
// defaults, so that its paragraphs that name no style keep them too.
// When the first document's styles win, nothing is folded.
#ifndef FENNWICK_COMPOSE_STYLES_H
#define FENNWICK_COMPOSE_STYLES_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "edit/compose/doc_defaults.h"
#include "edit/compose/joined_part.h"
#include "edit/compose/markup_ids.h"

namespace fdx::compose {

class StylesJoin {
 public:
  explicit StylesJoin(bool first_wins) : first_wins_(first_wins) {}

  // A new input with its styles part (empty when it has none); `maps` (its
  // style member set to resolve) renames what the copies hold. The first
  // input that has styles becomes the base: its styles are taken whole.
  void begin_input(int input, std::string_view xml, const IdMaps *maps, JoinedPart *part);
  // The output id of the current input's style `id`.
  std::string resolve(std::string_view id);
  // The style the current input's paragraphs that name none must get so
  // as to look as they did: its default paragraph style, resolved, unless
  // the output's default is that very style. Empty otherwise.
  std::string default_paragraph_style();

 private:
  struct Def {
    std::string_view raw;  // the whole w:style element: the input's, or `folded`
    std::string based_on, name;
    bool numbered = false;
    bool paragraph = false;
    std::string folded;  // with the input's defaults folded in
  };
  struct Held {
    std::string raw;
    std::string based_on;
  };
  bool same(std::string_view id, int depth);
  void fold(const Properties &delta);
  void copy(const Def &d, const std::string &new_id, const std::string &new_name);

  bool first_wins_;
  int input_ = -1;
  const IdMaps *maps_ = nullptr;
  JoinedPart *part_ = nullptr;
  std::unordered_map<std::string, Def> defs_;     // the current input's
  std::unordered_map<std::string, std::string> map_;  // the current input's ids
  std::unordered_map<std::string, Held> out_;     // the output's, by id
  std::unordered_set<std::string> names_;         // the output's names, lower case
  std::string local_;  // declarations the current input's copies carry
  std::string default_in_, default_out_;  // default paragraph style ids: the input's, the output's
  Properties defaults_;  // the output's document defaults
};

}  // namespace fdx::compose

#endif
