#include "package/deflate_jobs.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "package/deflate_parts.h"
#include "package/prebuilt_parts.h"

namespace fdx {
namespace {

using std::string_view;

struct CompressorFree {
  void operator()(libdeflate_compressor *c) const noexcept { libdeflate_free_compressor(c); }
};

// One piece of one part. Written by the thread that took it, read by the
// caller after the helper's wait.
struct Job {
  size_t part = 0;
  size_t offset = 0, size = 0;
  bool last = true;  // the part's last piece, whose stream stays final
  MallocPtr<char> out;
  size_t len = 0;
  uint32_t crc = 0;
  bool no_memory = false;
};

struct Jobs {
  const string_view *parts;
  int level;
  std::vector<Job> jobs;
  std::vector<size_t> order;  // indices into jobs, longest first
  std::atomic<size_t> next{0};

  void run(Job &j, libdeflate_compressor *c) noexcept {
    const char *in = parts[j.part].data() + j.offset;
    j.crc = libdeflate_crc32(0, in, j.size);
    if (!j.last) {
      j.out = deflate_open(c, in, j.size, &j.len, &j.no_memory);
      return;
    }
    const size_t bound = libdeflate_deflate_compress_bound(c, j.size);
    j.out.reset(static_cast<char *>(std::malloc(bound ? bound : 1)));
    if (!j.out) {
      j.no_memory = true;
      return;
    }
    j.len = libdeflate_deflate_compress(c, in, j.size, j.out.get(), bound);
    if (j.len == 0) j.out.reset();
  }

  // Takes pieces until none is left. `c` null: a compressor of its own,
  // made at the first piece it takes.
  void take_all(libdeflate_compressor *c) noexcept {
    std::unique_ptr<libdeflate_compressor, CompressorFree> own;
    for (size_t k; (k = next.fetch_add(1)) < order.size();) {
      Job &j = jobs[order[k]];
      if (!c) {
        own.reset(libdeflate_alloc_compressor(level));
        c = own.get();
        if (!c) {
          j.no_memory = true;
          continue;
        }
      }
      run(j, c);
    }
  }

  static void on_helper(void *self) noexcept { static_cast<Jobs *>(self)->take_all(nullptr); }
};

// The pieces a part is cut into: one for a part too short to split,
// else pieces of about kJobBytes, two at least.
size_t piece_count(size_t size) {
  if (size < kSplitDeflateMin) return 1;
  return std::max<size_t>(2, (size + kJobBytes - 1) / kJobBytes);
}

}  // namespace

bool deflate_all(libdeflate_compressor *c, int level, const string_view *parts, size_t count,
                 const HelperThread *helper, std::vector<DeflatedPart> *out) noexcept {
  try {
    out->clear();
    out->resize(count);
    if (helper && !may_run_two_at_once()) helper = nullptr;
    Jobs work{parts, level, {}, {}};
    for (size_t p = 0; p < count; ++p) {
      const PrebuiltPart *pre = level == kNewPartLevel ? prebuilt_part(parts[p]) : nullptr;
      if (pre) {
        (*out)[p].pieces.push_back({nullptr, reinterpret_cast<const char *>(pre->deflated), pre->comp_size});
        (*out)[p].comp_size = pre->comp_size;
        (*out)[p].crc = pre->crc;
        continue;
      }
      const size_t size = parts[p].size();
      const size_t n = helper ? piece_count(size) : 1;
      const size_t each = (size + n - 1) / n;
      for (size_t i = 0; i < n; ++i) {
        Job j;
        j.part = p;
        j.offset = i * each;
        j.size = std::min(each, size - j.offset);
        j.last = i + 1 == n;
        work.jobs.push_back(std::move(j));
      }
    }
    work.order.resize(work.jobs.size());
    for (size_t i = 0; i < work.order.size(); ++i) work.order[i] = i;
    std::stable_sort(work.order.begin(), work.order.end(),
                     [&](size_t a, size_t b) { return work.jobs[a].size > work.jobs[b].size; });

    const bool lent = helper && work.jobs.size() > 1;
    if (lent) helper->start(helper->context, &Jobs::on_helper, &work);
    work.take_all(c);
    if (lent) helper->wait(helper->context);

    for (size_t k = 0; k < work.jobs.size();) {
      const size_t p = work.jobs[k].part;
      size_t end = k;
      bool whole = true;
      while (end < work.jobs.size() && work.jobs[end].part == p) {
        if (work.jobs[end].no_memory) return false;
        whole = whole && work.jobs[end].out;
        ++end;
      }
      DeflatedPart &d = (*out)[p];
      if (!whole) {
        // A piece whose walk found no final block (never expected): the
        // part in one piece is always right.
        Job again;
        again.part = p;
        again.size = parts[p].size();
        work.run(again, c);
        if (!again.out) return false;
        const char *data = again.out.get();
        d.pieces.push_back({std::move(again.out), data, again.len});
        d.comp_size = again.len;
        d.crc = again.crc;
      } else {
        for (; k < end; ++k) {
          Job &j = work.jobs[k];
          d.crc = d.pieces.empty() ? j.crc : crc32_joined(d.crc, j.crc, j.size);
          d.comp_size += j.len;
          const char *data = j.out.get();
          d.pieces.push_back({std::move(j.out), data, j.len});
        }
      }
      k = end;
    }
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

}  // namespace fdx
