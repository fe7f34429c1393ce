/*
 * Parses Markdown with cmark-gfm and flattens the node tree into the lists, counts and running
 * text of an Ast. parse builds the tree, then a single Walker goes through it depth first, parents
 * before children, appending to the Ast as it goes. List depth and whether a paragraph still
 * counts as plain are passed down the recursion by value. The text helpers read a whole subtree by
 * themselves, so the same words can be recorded more than once: a bold word shows up in its
 * paragraph and again among the marks.
 */
#include "gfm_ast.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>

namespace gfm {

namespace {

// Freeing the root node frees the whole tree, so just the root is owned; the other node pointers
// here are borrowed.
struct NodeFree {
  void operator()(cmark_node *n) const { cmark_node_free(n); }
};

std::string literal(cmark_node *n) {
  // cmark returns null for a node without literal text, and a std::string must not be built from
  // null.
  const char *s = cmark_node_get_literal(n);
  return s ? s : "";
}

// The text of a node's inlines; a hard break and an inline <br> as "\n".
std::string text_of(cmark_node *n) {
  // For example, "a **b**<br>c" gives "a b", a newline and "c": the strong node falls to the
  // default case, which recurses into it.
  std::string out;
  for (cmark_node *c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
    switch (cmark_node_get_type(c)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE: out += literal(c); break;
      case CMARK_NODE_SOFTBREAK: out += ' '; break;
      case CMARK_NODE_LINEBREAK: out += '\n'; break;
      case CMARK_NODE_HTML_INLINE:
        // Just the exact spelling "<br>" breaks the line; other inline tags add nothing.
        if (literal(c) == "<br>") out += '\n';
        break;
      case CMARK_NODE_FOOTNOTE_REFERENCE: break;
      default: out += text_of(c);
    }
  }
  return out;
}

// The text of a block's first paragraph (or heading).
std::string first_text(cmark_node *n) {
  // Looks at direct children only, so an item holding nothing but a code block yields an empty
  // string.
  for (cmark_node *c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
    const cmark_node_type t = cmark_node_get_type(c);
    if (t == CMARK_NODE_PARAGRAPH || t == CMARK_NODE_HEADING) return text_of(c);
  }
  return {};
}

struct Walker {
  Ast &ast;
  const char *table = nullptr, *row = nullptr, *cell = nullptr, *strike = nullptr;

  void walk(cmark_node *n, int list_depth, bool plain_context) {
    const cmark_node_type t = cmark_node_get_type(n);
    const char *type = cmark_node_get_type_string(n);
    // Extension node types get their values at run time and cannot be case constants, so tables
    // and strikethrough are recognised by type name.
    const std::string ts = type ? type : "";
    if (t == CMARK_NODE_ITEM) {
      cmark_node *list = cmark_node_parent(n);
      std::string number = "-";
      if (cmark_node_get_list_type(list) == CMARK_ORDERED_LIST) {
        // An item's number is the list's start plus the items before it: in a list starting at 3,
        // the third item has two predecessors and shows 5.
        int k = cmark_node_get_list_start(list);
        for (cmark_node *s = cmark_node_previous(n); s; s = cmark_node_previous(s)) ++k;
        number = std::to_string(k);
      }
      ast.items.push_back(std::to_string(list_depth) + ":" + number + " " + first_text(n));
    } else if (t == CMARK_NODE_HEADING) {
      ast.headings.push_back(std::to_string(cmark_node_get_heading_level(n)) + " " + text_of(n));
    } else if (t == CMARK_NODE_PARAGRAPH && plain_context) {
      ast.paragraphs.push_back(text_of(n));
    } else if (t == CMARK_NODE_LINK) {
      ast.links.push_back(cmark_node_get_url(n));
    } else if (t == CMARK_NODE_IMAGE) {
      ast.images.push_back(std::string(cmark_node_get_url(n)) + " " + text_of(n));
    } else if (t == CMARK_NODE_FOOTNOTE_DEFINITION) {
      std::string s;
      for (cmark_node *c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
        // The separator goes in only once there is text, so the note never starts with a newline.
        if (!s.empty()) s += "\n";
        s += text_of(c);
      }
      ast.notes.push_back(s);
    } else if (t == CMARK_NODE_FOOTNOTE_REFERENCE) {
      ast.note_refs.push_back(literal(n));
    } else if (t == CMARK_NODE_BLOCK_QUOTE) {
      ast.quotes.emplace_back();
      // One entry per direct child. The loop is done before the children are walked, so a nested
      // quote adds its own list afterwards without disturbing this one.
      for (cmark_node *c = cmark_node_first_child(n); c; c = cmark_node_next(c)) ast.quotes.back().push_back(text_of(c));
    } else if (t == CMARK_NODE_CODE_BLOCK) {
      ast.code_blocks.push_back(literal(n));
    } else if (t == CMARK_NODE_HTML_BLOCK) {
      ast.html_blocks.push_back(literal(n));
    } else if (t == CMARK_NODE_STRONG) {
      ast.marks.push_back("strong:" + text_of(n));
    } else if (t == CMARK_NODE_EMPH) {
      ast.marks.push_back("emph:" + text_of(n));
    } else if (t == CMARK_NODE_CODE) {
      ast.marks.push_back("code:" + literal(n));
    } else if (t == CMARK_NODE_LINEBREAK) {
      ++ast.breaks;
    } else if (t == CMARK_NODE_THEMATIC_BREAK) {
      ++ast.rules;
    } else if (ts == "strikethrough") {
      ast.marks.push_back("del:" + text_of(n));
    } else if (ts == "table") {
      ast.tables.emplace_back();
    } else if (ts == "table_row" || ts == "table_header") {
      // back() relies on the visiting order: the table was pushed before its rows are reached, and
      // a row before its cells. The header row is row 0.
      ast.tables.back().emplace_back();
    } else if (ts == "table_cell") {
      ast.tables.back().back().push_back(text_of(n));
    }
    // Separate from the chain above: the running text takes paragraphs at any depth, also those in
    // lists and quotes that ast.paragraphs leaves out.
    if (t == CMARK_NODE_PARAGRAPH || t == CMARK_NODE_HEADING || ts == "table_cell") {
      ast.text += text_of(n);
      ast.text += '\n';
    } else if (t == CMARK_NODE_CODE_BLOCK) {
      ast.text += literal(n);
      ast.text += '\n';
    } else if (t == CMARK_NODE_HTML_BLOCK) {
      // What a browser shows of it: the tags taken out.
      bool in_tag = false;
      for (char c : literal(n)) {
        // Each closing bracket becomes a space so that neighbouring cells do not run together:
        // "<td>a</td><td>b</td>" gives " a  b ".
        if (c == '<') in_tag = true;
        else if (c == '>') in_tag = false, ast.text += ' ';
        else if (!in_tag) ast.text += c;
      }
      ast.text += '\n';
    }
    // Once false, this stays false for everything below.
    const bool plain = plain_context && t != CMARK_NODE_LIST && t != CMARK_NODE_FOOTNOTE_DEFINITION &&
                       ts != "table" && t != CMARK_NODE_ITEM && t != CMARK_NODE_BLOCK_QUOTE;
    // Only a list raises the depth, so items of an outer list are at 1 and those of a list inside
    // it at 2.
    const int depth = t == CMARK_NODE_LIST ? list_depth + 1 : list_depth;
    for (cmark_node *c = cmark_node_first_child(n); c; c = cmark_node_next(c)) walk(c, depth, plain);
  }
};

}  // namespace

Ast parse(const std::string &markdown) {
  // Registration must come first, as the lookup by name below searches the registered extensions.
  cmark_gfm_core_extensions_ensure_registered();
  const int options = CMARK_OPT_FOOTNOTES;
  cmark_parser *parser = cmark_parser_new(options);
  for (const char *name : {"table", "strikethrough", "autolink"}) {
    if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, ext);
  }
  cmark_parser_feed(parser, markdown.data(), markdown.size());
  // The finished tree belongs to the caller, so the parser can be freed while the tree is still
  // being walked.
  std::unique_ptr<cmark_node, NodeFree> doc(cmark_parser_finish(parser));
  cmark_parser_free(parser);
  Ast ast;
  Walker w{ast};
  w.walk(doc.get(), 0, true);
  return ast;
}

}  // namespace gfm
