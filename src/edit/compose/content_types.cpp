/*
 * Reads a package's content type list, looks up or changes the type of single parts, and writes
 * the list back out. An Override for one part wins over the Default for its extension. Overrides
 * are keyed by name without leading slashes and in lower case, so "/Word/A.xml" and "word/a.xml"
 * share one entry.
 */
#include "edit/compose/content_types.h"

#include "edit/compose/part_names.h"
#include "edit/compose/tags.h"

namespace fdx::compose {

namespace {

std::string part_key(std::string_view name) {
  while (!name.empty() && name[0] == '/') name.remove_prefix(1);
  return lower_ascii(name);
}

}  // namespace

void ContentTypes::parse(std::string_view xml) {
  TagWalk walk(xml.data(), xml.data() + xml.size());
  Tag t;
  while (walk.next(&t)) {
    if (t.kind != TagKind::start && t.kind != TagKind::empty) continue;
    if (t.name == "Default") {
      const std::string ext = lower_ascii(attribute(t, "Extension"));
      // The first Default for an extension wins; later duplicates are dropped.
      bool known = false;
      for (const auto &d : defaults_) known = known || d.first == ext;
      if (!known) defaults_.emplace_back(ext, std::string(attribute(t, "ContentType")));
    } else if (t.name == "Override") {
      overrides_.emplace(part_key(attribute(t, "PartName")), std::string(attribute(t, "ContentType")));
    }
  }
}

std::string ContentTypes::type_of(std::string_view part) const {
  const auto o = overrides_.find(part_key(part));
  if (o != overrides_.end()) return o->second;
  const std::string ext = extension(part);
  for (const auto &d : defaults_)
    if (d.first == ext) return d.second;
  return {};
}

void ContentTypes::set(std::string_view part, std::string_view type) {
  if (type.empty() || type_of(part) == type) return;
  const std::string ext = extension(part);
  bool covered = false;
  for (const auto &d : defaults_) covered = covered || d.first == ext;
  // The first png part adds a Default that later ones of the same type share. For xml that would
  // also retype parts relying on having no Override, so xml gets an Override instead.
  if (!covered && !ext.empty() && ext != "xml") {
    defaults_.emplace_back(ext, std::string(type));
    return;
  }
  // Replaces an existing Override, whereas parse() keeps the first.
  overrides_[part_key(part)] = std::string(type);
}

std::string ContentTypes::xml(const std::vector<std::string> &parts) const {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  for (const auto &d : defaults_)
    out += "<Default Extension=\"" + d.first + "\" ContentType=\"" + d.second + "\"/>";
  // Overrides for parts not listed are left out; the name is written as given, not as its key.
  for (const std::string &p : parts) {
    const auto o = overrides_.find(part_key(p));
    if (o != overrides_.end()) out += "<Override PartName=\"/" + p + "\" ContentType=\"" + o->second + "\"/>";
  }
  out += "</Types>";
  return out;
}

}  // namespace fdx::compose
