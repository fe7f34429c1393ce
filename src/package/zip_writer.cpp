#include "package/zip_writer.h"

#include <time.h>

#include <new>
#include <utility>

#include "package/package_output.h"

namespace fdx {
namespace {

constexpr uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr uint32_t kZip64EndSig = 0x06064b50, kZip64LocatorSig = 0x07064b50;
constexpr uint64_t kZip64EndRest = 44;  // the ZIP64 end record's bytes after its size field
constexpr uint16_t kZip64Tag = 0x0001;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint8_t kMadeByVersion = 63;  // 6.3
constexpr uint16_t kZip64Version = 45;

// Sizes and offsets from here up do not fit their classic fields, which
// then hold 0xFFFFFFFF; entry counts from here up hold 0xFFFF. Lowered
// only by tests, to prove the ZIP64 forms without writing gigabytes.
uint64_t g_field_limit = 0xFFFFFFFFu;
uint64_t g_count_limit = 0xFFFFu;

// Appends little-endian fields to a header under construction.
struct Bytes {
  std::string &s;
  Bytes &u16(uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
    return *this;
  }
  Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes &u64(uint64_t v) { return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32)); }
};

bool needs64(uint64_t v) { return v >= g_field_limit; }
uint32_t field32(uint64_t v) { return needs64(v) ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

uint16_t version_needed(const WrittenEntry &e, bool zip64) {
  if (e.method == 14) return 63;  // LZMA
  if (e.method == 12) return 46;  // bzip2
  if (zip64) return kZip64Version;
  if (e.method == kMethodDeflated) return 20;
  return 10;
}

// The DOS date and time of `t` in local time; a time before 1980 (which
// DOS cannot hold) is taken for 1980.
void dos_time(time_t t, uint16_t *date, uint16_t *time) {
  struct tm tm {};
  if (!localtime_r(&t, &tm)) {
    *date = (1 << 5) | 1;
    *time = 0;
    return;
  }
  if (tm.tm_year < 80) tm.tm_year = 80;
  *date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec >> 1));
}

// The fields the local and the central header share, from "version
// needed" to the name's length.
void common_fields(Bytes b, const WrittenEntry &e, bool zip64, uint16_t date, uint16_t time) {
  const uint16_t flags = static_cast<uint16_t>(e.flags | (name_is_utf8(e.name) ? kUtf8Flag : 0));
  b.u16(version_needed(e, zip64)).u16(flags).u16(e.method).u16(time).u16(date).u32(e.crc);
}

}  // namespace

bool name_is_utf8(std::string_view name) noexcept {
  bool high = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 0x20 && c < 0x80) || c == '\t' || c == '\n' || c == '\r') continue;
    size_t more;
    if ((c & 0xE0) == 0xC0) more = 1;
    else if ((c & 0xF0) == 0xE0) more = 2;
    else if ((c & 0xF8) == 0xF0) more = 3;
    else return false;
    if (name.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    i += more;
    high = true;
  }
  return high;
}

void set_zip64_thresholds_for_tests(uint64_t field, uint64_t count) noexcept {
  g_field_limit = field ? field : 0xFFFFFFFFu;
  g_count_limit = count ? count : 0xFFFFu;
}

ZipWriter::ZipWriter(const char *out_path) noexcept : out_(OutputFile::open(out_path)), now_(std::time(nullptr)) {}

ZipWriter::~ZipWriter() = default;

bool ZipWriter::add(WrittenEntry &&entry) noexcept {
  // The offsets written at commit count comp_size for the pieces; stored
  // bytes of another length would leave every later header misplaced.
  uint64_t stored = 0;
  for (const DeflatedPiece &p : entry.pieces) stored += p.len;
  if (stored != entry.comp_size) return false;
  try {
    if (names_.count(entry.name)) return false;
    entries_.push_back(std::move(entry));
    try {
      names_.insert(entries_.back().name);
    } catch (...) {
      entries_.pop_back();
      throw;
    }
    return true;
  } catch (...) {
    return false;
  }
}

WriteResult ZipWriter::commit() noexcept {
  if (!out_) return WriteResult::cannot_create;
  // No entries make no archive: what stood at the path is removed.
  if (entries_.empty()) return out_->remove_output() ? WriteResult::ok : WriteResult::failed;
  switch (out_->begin()) {
    case OutputFile::Begun::ok: break;
    case OutputFile::Begun::cannot_create: return WriteResult::cannot_create;
    case OutputFile::Begun::failed: return WriteResult::failed;
  }
  uint16_t date, time;
  dos_time(now_, &date, &time);
  try {
    std::string central, local;
    uint64_t offset = 0;
    for (const WrittenEntry &e : entries_) {
      if (e.name.size() > 0xFFFF) return WriteResult::failed;
      // The local header's ZIP64 field holds both sizes, or neither.
      const bool local64 = needs64(e.size) || needs64(e.comp_size);
      local.clear();
      Bytes l{local};
      l.u32(kLocalSig);
      common_fields(l, e, local64, date, time);
      l.u32(local64 ? 0xFFFFFFFFu : static_cast<uint32_t>(e.comp_size));
      l.u32(local64 ? 0xFFFFFFFFu : static_cast<uint32_t>(e.size));
      l.u16(static_cast<uint32_t>(e.name.size())).u16(local64 ? 20 : 0);
      local += e.name;
      if (local64) l.u16(kZip64Tag).u16(16).u64(e.size).u64(e.comp_size);
      if (!out_->write(local.data(), local.size())) return WriteResult::failed;
      for (const DeflatedPiece &p : e.pieces)
        if (!out_->write(p.data, p.len)) return WriteResult::failed;

      // The central header's ZIP64 field holds what overflows, in this order.
      const bool size64 = needs64(e.size), comp64 = needs64(e.comp_size), off64 = needs64(offset);
      const uint16_t extra = static_cast<uint16_t>((size64 + comp64 + off64) * 8);
      Bytes c{central};
      c.u32(kCentralSig).u16(static_cast<uint32_t>(e.host) << 8 | kMadeByVersion);
      common_fields(c, e, size64 || comp64 || off64, date, time);
      c.u32(field32(e.comp_size)).u32(field32(e.size)).u16(static_cast<uint32_t>(e.name.size()));
      c.u16(extra ? extra + 4u : 0u).u16(0).u16(0).u16(e.internal_attributes).u32(e.external_attributes);
      c.u32(field32(offset));
      central += e.name;
      if (extra) {
        c.u16(kZip64Tag).u16(extra);
        if (size64) c.u64(e.size);
        if (comp64) c.u64(e.comp_size);
        if (off64) c.u64(offset);
      }
      offset += local.size() + e.comp_size;
    }
    const uint64_t count = entries_.size(), cd_size = central.size(), cd_offset = offset;
    const bool end64 = count >= g_count_limit || needs64(cd_size) || needs64(cd_offset);
    Bytes end{central};
    if (end64) {
      end.u32(kZip64EndSig).u64(kZip64EndRest).u16(kMadeByVersion | 3u << 8).u16(kZip64Version);
      end.u32(0).u32(0).u64(count).u64(count).u64(cd_size).u64(cd_offset);
      end.u32(kZip64LocatorSig).u32(0).u64(cd_offset + cd_size).u32(1);
    }
    const uint32_t count16 = count >= g_count_limit ? 0xFFFFu : static_cast<uint32_t>(count);
    end.u32(kEndSig).u16(0).u16(0).u16(count16).u16(count16).u32(field32(cd_size)).u32(field32(cd_offset)).u16(0);
    if (!out_->write(central.data(), central.size())) return WriteResult::failed;
  } catch (const std::bad_alloc &) {
    return WriteResult::failed;
  }
  return out_->commit() ? WriteResult::ok : WriteResult::failed;
}

}  // namespace fdx
