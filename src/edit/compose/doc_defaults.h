// A document's defaults (w:docDefaults in its styles part: the run and
// paragraph properties every paragraph starts from) carried into another
// document that has its own. A merged document has one set of defaults,
// the first input's; a later input whose defaults differ would take them
// and change its look. So where they differ, the properties that differ
// are folded into the later input's paragraph styles at the roots of their
// basedOn chains (each style keeping what it sets itself), and its
// paragraphs reach them through their styles.
//
// Properties compare as elements with their attributes in any order. Some
// elements hold independent parts in their attributes (the four scripts'
// fonts, the spacing before and after a paragraph and between its lines,
// the indents on either side): those fold part by part, so that a style
// that sets only its spacing after still takes the input's line spacing.
// Where the output's defaults set a property the input's do not, the input
// had the property's value when absent, and that is what is folded; a
// property whose absent value this unit does not know (a language, a tab
// stop) is left to the output's defaults.
#ifndef FENNWICK_COMPOSE_DOC_DEFAULTS_H
#define FENNWICK_COMPOSE_DOC_DEFAULTS_H

#include <string>
#include <string_view>

namespace fdx::compose {

// The inner markup of a run and a paragraph property element.
struct Properties {
  std::string rpr, ppr;
  bool empty() const { return rpr.empty() && ppr.empty(); }
};

// The defaults a styles part declares (empty members where it has none).
Properties read_defaults(std::string_view styles_xml);

// The properties where `from`'s defaults differ from `to`'s, with the
// values `from` has for them; empty when they look alike.
Properties defaults_delta(const Properties &from, const Properties &to);

// A w:style element with `delta` under its own properties.
std::string fold_defaults(std::string_view style, const Properties &delta);

}  // namespace fdx::compose

#endif
