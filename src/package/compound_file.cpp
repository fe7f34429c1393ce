// The directory of a compound file, read just far enough to name the
// streams of its root storage. The file is a sequence of equal sectors
// after a 512-byte header; a file allocation table (FAT), whose own sectors
// the header and a chain of DIFAT sectors list, links each sector to the
// next of its chain; the directory is one such chain of 128-byte entries,
// which form a binary tree of siblings under each storage.
//
// Every number read from the file is a claim: sectors must lie inside the
// bytes, and every chain and tree walk is bounded by the number of sectors
// or entries the file can hold, so loops and damage end the reading.
#include "package/compound_file.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace fdx {

namespace {

constexpr size_t kHeaderSize = 512;
constexpr size_t kEntrySize = 128;
constexpr size_t kHeaderDifat = 109;  // FAT sector numbers held in the header
constexpr uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr uint8_t kStream = 2;
constexpr uint8_t kRoot = 5;
constexpr unsigned char kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

uint32_t le16(const unsigned char *p) noexcept { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t le32(const unsigned char *p) noexcept { return le16(p) | le16(p + 2) << 16; }

class CompoundFile {
 public:
  CompoundFile(const unsigned char *data, size_t len) noexcept : data_(data), len_(len) {}

  // Reads the header and the FAT's sector list; false when they are no
  // compound file's.
  bool open() {
    if (len_ < kHeaderSize || std::memcmp(data_, kMagic, sizeof kMagic) != 0) return false;
    if (le16(data_ + 0x1C) != 0xFFFE) return false;  // byte order mark
    const uint32_t shift = le16(data_ + 0x1E);
    if (shift != 9 && shift != 12) return false;
    sector_size_ = size_t{1} << shift;
    sectors_ = len_ / sector_size_;  // an upper bound on the file's sectors
    // The FAT's own sectors: the first 109 in the header, the rest in a
    // chain of DIFAT sectors, each ending in the number of the next.
    const uint32_t fat_sectors = le32(data_ + 0x2C);
    if (fat_sectors > sectors_) return false;
    fat_.reserve(fat_sectors);
    for (size_t k = 0; k < kHeaderDifat && fat_.size() < fat_sectors; ++k) fat_.push_back(le32(data_ + 0x4C + 4 * k));
    const size_t per_difat = sector_size_ / 4 - 1;
    uint32_t difat = le32(data_ + 0x44);
    for (size_t hops = 0; fat_.size() < fat_sectors; ++hops) {
      const unsigned char *s = sector(difat);
      if (!s || hops > sectors_) return false;
      for (size_t k = 0; k < per_difat && fat_.size() < fat_sectors; ++k) fat_.push_back(le32(s + 4 * k));
      difat = le32(s + 4 * per_difat);
    }
    return true;
  }

  // The directory's sectors, in chain order; false when the chain leaves
  // the file or loops.
  bool directory(std::vector<const unsigned char *> *out) const {
    uint32_t s = le32(data_ + 0x30);
    for (size_t hops = 0; s != kEndOfChain; ++hops) {
      const unsigned char *p = sector(s);
      if (!p || hops > sectors_) return false;
      out->push_back(p);
      if (!next(s, &s)) return false;
    }
    return !out->empty();
  }

  size_t entries_per_sector() const noexcept { return sector_size_ / kEntrySize; }

 private:
  // Sector s, whole inside the bytes, or null.
  const unsigned char *sector(uint32_t s) const noexcept {
    if (s > kMaxRegularSector) return nullptr;
    const uint64_t at = (static_cast<uint64_t>(s) + 1) * sector_size_;
    if (at > len_ || len_ - at < sector_size_) return nullptr;
    return data_ + at;
  }

  // The sector after s in its chain, from the FAT.
  bool next(uint32_t s, uint32_t *out) const noexcept {
    const size_t per_fat = sector_size_ / 4;
    const size_t k = s / per_fat;
    if (k >= fat_.size()) return false;
    const unsigned char *fat = sector(fat_[k]);
    if (!fat) return false;
    *out = le32(fat + 4 * (s % per_fat));
    return true;
  }

  const unsigned char *data_;
  size_t len_;
  size_t sector_size_ = 0;
  size_t sectors_ = 0;
  std::vector<uint32_t> fat_;
};

// Whether the UTF-16LE name of a directory entry is the ASCII `name`,
// letters compared without regard to case as the format compares them.
bool entry_named(const unsigned char *entry, std::string_view name) noexcept {
  const uint32_t bytes = le16(entry + 0x40);  // with the terminating NUL
  if (bytes != 2 * (name.size() + 1)) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    uint32_t c = le16(entry + 2 * k);
    if (c >= 'a' && c <= 'z') c -= 32;
    uint32_t want = static_cast<unsigned char>(name[k]);
    if (want >= 'a' && want <= 'z') want -= 32;
    if (c != want) return false;
  }
  return true;
}

}  // namespace

bool is_legacy_word_document(const char *data, size_t len) noexcept {
  try {
    CompoundFile file(reinterpret_cast<const unsigned char *>(data), len);
    std::vector<const unsigned char *> sectors;
    if (!data || !file.open() || !file.directory(&sectors)) return false;
    const size_t count = sectors.size() * file.entries_per_sector();
    const size_t per_sector = file.entries_per_sector();
    auto entry = [&](size_t id) { return sectors[id / per_sector] + kEntrySize * (id % per_sector); };
    const unsigned char *root = entry(0);
    if (root[0x42] != kRoot) return false;
    // The root's children: the tree under its child entry, through the
    // left and right sibling links, each entry visited once.
    bool word_document = false, encrypted_package = false;
    std::vector<bool> seen(count);
    std::vector<uint32_t> pending{le32(root + 0x4C)};
    while (!pending.empty()) {
      const uint32_t id = pending.back();
      pending.pop_back();
      if (id == kNoEntry || id >= count || seen[id]) continue;
      seen[id] = true;
      const unsigned char *e = entry(id);
      if (e[0x42] == kStream) {
        word_document = word_document || entry_named(e, "WordDocument");
        encrypted_package = encrypted_package || entry_named(e, "EncryptedPackage");
      }
      pending.push_back(le32(e + 0x44));
      pending.push_back(le32(e + 0x48));
    }
    return word_document && !encrypted_package;
  } catch (...) {  // no memory for the lists: not known to be one
    return false;
  }
}

}  // namespace fdx
