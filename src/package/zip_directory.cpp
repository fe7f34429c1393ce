// The forward reading of a held archive's directory. Every rule below
// either reads a field the way libzip does or refuses what libzip might
// read another way; a refusal costs only the time of libzip's own
// reading, a wrong acceptance would make the two readers disagree, so
// where in doubt, refuse.
#include "package/zip_directory.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <new>

namespace fdx {

namespace {

constexpr size_t kEndRecord = 22, kCentralHeader = 46, kLocalHeader = 30;
// libzip looks for the end record among the last 64 kB (the longest
// comment) and a few bytes more; a second signature anywhere near there
// could be the one it takes, so the region looked at here is wider.
constexpr size_t kEndSearch = kEndRecord + 0xFFFF + 1024;
// General-purpose bits: encrypted, strongly encrypted, header masked.
constexpr uint16_t kEncryptionBits = 0x0001 | 0x0040 | 0x2000;
constexpr uint16_t kDataDescriptor = 0x0008, kUtf8Name = 0x0800;

uint16_t le16(const char *p) noexcept {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
}
uint32_t le32(const char *p) noexcept { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }

// Whether the extra fields are whole records, none of them one that
// changes how libzip reads the entry: ZIP64 sizes (0x0001), a Unicode
// name that replaces the stored one (0x7075), AES encryption (0x9901).
// Some writers put a ZIP64 field in every local header; it is read only
// where the header's own sizes are at their ZIP64 marker, which no entry
// read here has, so a local header may carry one.
bool plain_extra(const char *p, size_t n, bool local) noexcept {
  while (n) {
    if (n < 4) return false;
    const uint16_t id = le16(p);
    const size_t field = 4 + size_t{le16(p + 2)};
    if (field > n || (id == 0x0001 && !local) || id == 0x7075 || id == 0x9901) return false;
    p += field;
    n -= field;
  }
  return true;
}

// Well-formed UTF-8: shortest forms, no surrogates, nothing past U+10FFFF.
bool valid_utf8(std::string_view s) noexcept {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const auto *end = p + s.size();
  while (p < end) {
    const unsigned c = *p++;
    if (c < 0x80) continue;
    size_t more;
    unsigned low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < more) return false;
    if (*p < low || *p > high) return false;
    for (size_t k = 1; k < more; ++k)
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    p += more;
  }
  return true;
}

// Whether a signature at p, not the archive's end record, is one libzip
// cannot take for it: a record that does not fit, or one whose directory
// does not start with an entry's signature where it claims to (an
// embedded archive's, stored whole, claims offsets inside its own bytes).
// A record of no entries needs nothing there, so it is never inert.
bool inert_end_record(const char *data, size_t len, const char *p) noexcept {
  if (static_cast<size_t>(data + len - p) < kEndRecord) return true;
  const uint64_t cd = le32(p + 16);
  if (le16(p + 10) == 0 || le16(p + 8) == 0) return false;
  return cd + 4 > len || std::memcmp(data + cd, "PK\1\2", 4) != 0;
}

// The end record: the last signature near the end whose comment runs
// exactly to the last byte. With `sole`, null also when any other
// signature near there is one libzip might take instead.
const char *end_record(const char *data, size_t len, bool sole) noexcept {
  const char *found = nullptr;
  const char *p = data + (len > kEndSearch ? len - kEndSearch : 0);
  for (const char *const last = data + len - 4; p <= last; ++p) {
    p = static_cast<const char *>(std::memchr(p, 'P', static_cast<size_t>(last - p) + 1));
    if (!p) break;
    if (std::memcmp(p, "PK\5\6", 4) != 0) continue;
    const char *other = p;
    const size_t left = static_cast<size_t>(data + len - p);
    if (left >= kEndRecord && left == kEndRecord + le16(p + 20)) std::swap(other, found);
    if (sole && other && !inert_end_record(data, len, other)) return nullptr;
  }
  return found;
}

// The fields of the central header at p that libzip reads alike.
ZipEntry central_fields(const char *p) noexcept {
  ZipEntry e;
  e.name = std::string_view(p + kCentralHeader, le16(p + 28));
  e.data_offset = 0;  // known once the local header is read
  e.crc = le32(p + 16);
  e.comp_size = le32(p + 20);
  e.size = le32(p + 24);
  e.external_attributes = le32(p + 38);
  e.internal_attributes = le16(p + 36);
  e.made_by = le16(p + 4);
  e.method = le16(p + 10);
  e.flags = le16(p + 8);
  return e;
}

}  // namespace

bool ZipDirectory::read(const char *data, size_t len) noexcept {
  entries_.clear();
  if (!data || len < kEndRecord) return false;
  const char *eocd = end_record(data, len, true);
  if (!eocd) return false;
  const size_t eocd_at = static_cast<size_t>(eocd - data);
  // One disk, every entry on it, no field at its ZIP64 marker value, and
  // no ZIP64 locator before the record (libzip would follow it).
  const uint16_t count = le16(eocd + 10);
  const uint32_t cd_size = le32(eocd + 12), cd_offset = le32(eocd + 16);
  if (le16(eocd + 4) != 0 || le16(eocd + 6) != 0 || le16(eocd + 8) != count || count == 0xFFFF ||
      cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF)
    return false;
  if (eocd_at >= 20 && std::memcmp(eocd - 20, "PK\6\7", 4) == 0) return false;
  // The directory ends where the end record starts: nothing between them,
  // nothing before the first entry unaccounted for by the offsets.
  if (static_cast<uint64_t>(cd_offset) + cd_size != eocd_at) return false;

  // Where each entry's local header and stored bytes lie, to prove that
  // none overlaps another.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  try {
    entries_.reserve(count);
    spans.reserve(count);
  } catch (const std::bad_alloc &) {
    return false;
  }
  const char *p = data + cd_offset, *const cd_end = eocd;
  for (uint32_t k = 0; k < count; ++k) {
    if (static_cast<size_t>(cd_end - p) < kCentralHeader || std::memcmp(p, "PK\1\2", 4) != 0) break;
    const size_t n = le16(p + 28), extra = le16(p + 30), comment = le16(p + 32);
    if (static_cast<size_t>(cd_end - p) < kCentralHeader + n + extra + comment) break;
    ZipEntry e = central_fields(p);
    const uint32_t local = le32(p + 42);
    if ((e.flags & kEncryptionBits) || (e.method != 0 && e.method != 8) || le16(p + 34) != 0) break;
    if (e.comp_size == 0xFFFFFFFF || e.size == 0xFFFFFFFF || local == 0xFFFFFFFF) break;
    // A NUL would cut the name libzip hands out; a name flagged UTF-8
    // that is not is one libzip may refuse.
    if (e.name.find('\0') != std::string_view::npos) break;
    if ((e.flags & kUtf8Name) && !valid_utf8(e.name)) break;
    if (!plain_extra(p + kCentralHeader + n, extra, false)) break;

    // The local header: the same name, method, bits and sizes (zero sizes
    // where a data descriptor follows), its stored bytes wholly before the
    // directory.
    if (local > cd_offset || cd_offset - local < kLocalHeader) break;
    const char *h = data + local;
    if (std::memcmp(h, "PK\3\4", 4) != 0 || le16(h + 6) != e.flags || le16(h + 8) != e.method) break;
    const bool same_sizes = le32(h + 14) == e.crc && le32(h + 18) == e.comp_size && le32(h + 22) == e.size;
    const bool deferred = (e.flags & kDataDescriptor) && le32(h + 14) == 0 && le32(h + 18) == 0 && le32(h + 22) == 0;
    if (!same_sizes && !deferred) break;
    const size_t ln = le16(h + 26), lextra = le16(h + 28);
    const uint64_t start = uint64_t{local} + kLocalHeader + ln + lextra;
    if (ln != n || start + e.comp_size > cd_offset) break;
    if (std::memcmp(h + kLocalHeader, e.name.data(), n) != 0 || !plain_extra(h + kLocalHeader + n, lextra, true)) break;
    e.data_offset = start;
    // Both reserved: neither can throw.
    spans.emplace_back(local, start + e.comp_size);
    entries_.push_back(e);
    p += kCentralHeader + n + extra + comment;
  }
  bool apart = entries_.size() == count && p == cd_end;
  std::sort(spans.begin(), spans.end());
  for (size_t k = 1; apart && k < spans.size(); ++k) apart = spans[k - 1].second <= spans[k].first;
  if (!apart) entries_.clear();
  return apart;
}

bool central_entry(const char *data, size_t len, uint64_t i, std::string_view name, uint64_t comp_size,
                   ZipEntry *out) noexcept {
  if (!data || len < kEndRecord) return false;
  const char *eocd = end_record(data, len, false);
  if (!eocd) return false;
  const uint32_t entries = le16(eocd + 10), cd_size = le32(eocd + 12), cd_offset = le32(eocd + 16);
  if (entries == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF || i >= entries) return false;
  if (uint64_t{cd_offset} + cd_size > static_cast<uint64_t>(eocd - data)) return false;
  const char *p = data + cd_offset;
  const char *const cd_end = p + cd_size;
  for (uint64_t k = 0;; ++k) {
    if (cd_end - p < static_cast<ptrdiff_t>(kCentralHeader) || std::memcmp(p, "PK\1\2", 4) != 0) return false;
    const size_t n = le16(p + 28), extra = le16(p + 30), comment = le16(p + 32);
    if (static_cast<size_t>(cd_end - p) < kCentralHeader + n + extra + comment) return false;
    if (k == i) {
      if (std::string_view(p + kCentralHeader, n) != name || le32(p + 20) != comp_size) return false;
      *out = central_fields(p);
      return true;
    }
    p += kCentralHeader + n + extra + comment;
  }
}

}  // namespace fdx
