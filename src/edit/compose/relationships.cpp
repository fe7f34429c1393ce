/*
 * Collects the relationships of a part in the order they were added and writes them out as one XML
 * text. Given and fresh ids go through the same set, which is what keeps them apart. The list
 * holds plain values, and escaping happens only in xml().
 */
#include "edit/compose/relationships.h"

namespace fdx::compose {

namespace {

void escaped(std::string_view v, std::string *out) {
  for (char c : v) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default: *out += c;
    }
  }
}

}  // namespace

std::string_view type_name(std::string_view type) {
  const size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

void RelationshipsOut::add(std::string id, std::string type, std::string target, bool external) {
  // The set takes a copy of the id before the next line moves it. A repeated id leaves the first
  // relationship in place and drops the new one without notice.
  if (!ids_.insert(id).second) return;  // an id is defined once
  list_.push_back(Relationship{std::move(id), std::move(type), std::move(target), external});
}

std::string RelationshipsOut::add_fresh(std::string type, std::string target, bool external) {
  std::string id;
  // Skips ids that add() was given: with rIdm1 held, the first call returns rIdm2.
  do id = "rIdm" + std::to_string(next_++);
  while (ids_.count(id));
  add(id, std::move(type), std::move(target), external);
  return id;
}

std::string RelationshipsOut::xml() const {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const Relationship &r : list_) {
    out += "<Relationship Id=\"";
    escaped(r.id, &out);
    out += "\" Type=\"";
    escaped(r.type, &out);
    out += "\" Target=\"";
    escaped(r.target, &out);
    out += '"';
    if (r.external) out += " TargetMode=\"External\"";
    out += "/>";
  }
  out += "</Relationships>";
  return out;
}

}  // namespace fdx::compose
