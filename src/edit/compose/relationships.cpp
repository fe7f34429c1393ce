#include "edit/compose/relationships.h"

#include "edit/compose/tags.h"

namespace fdx::compose {

std::vector<Relationship> parse_relationships(std::string_view xml) {
  std::vector<Relationship> out;
  TagWalk walk(xml.data(), xml.data() + xml.size());
  Tag t;
  while (walk.next(&t)) {
    if ((t.kind != TagKind::start && t.kind != TagKind::empty) || t.name != "Relationship") continue;
    bool has_id = false, has_target = false;
    Relationship r;
    r.id = attribute(t, "Id", &has_id);
    r.type = attribute(t, "Type");
    r.target = attribute(t, "Target", &has_target);
    r.external = attribute(t, "TargetMode") == "External";
    if (has_id && has_target) out.push_back(std::move(r));
  }
  return out;
}

std::string_view type_name(std::string_view type) {
  const size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

void RelationshipsOut::add(Relationship r) {
  if (!ids_.insert(r.id).second) return;  // an id is defined once
  list_.push_back(std::move(r));
}

std::string RelationshipsOut::add_fresh(std::string type, std::string target, bool external) {
  std::string id;
  do id = "rIdm" + std::to_string(next_++);
  while (ids_.count(id));
  add({id, std::move(type), std::move(target), external});
  return id;
}

std::string RelationshipsOut::xml() const {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const Relationship &r : list_) {
    out += "<Relationship Id=\"" + r.id + "\" Type=\"" + r.type + "\" Target=\"" + r.target + "\"";
    if (r.external) out += " TargetMode=\"External\"";
    out += "/>";
  }
  out += "</Relationships>";
  return out;
}

}  // namespace fdx::compose
