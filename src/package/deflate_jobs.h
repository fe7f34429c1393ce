// The new parts of a package deflated by the caller and a lent thread
// together: a large part is cut into pieces of kJobBytes, each deflated on
// its own and left open (deflate_parts.h) but for the part's last, so that
// the pieces one after the other are the part's one stream; small parts
// are a piece each. Both threads take the next piece from one list, the
// longest first, until none is left, so that neither waits for the other
// longer than the last piece takes, whatever the sizes.
//
// Without a helper (or on one processor) every part is one piece deflated
// by the caller: the same bytes as one libdeflate call gives.
#ifndef FENNWICK_DEFLATE_JOBS_H
#define FENNWICK_DEFLATE_JOBS_H

#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/helper_thread.h"
#include "common/owners.h"
#include "package/deflate_parts.h"

namespace fdx {

// Large parts are cut into pieces of this many bytes: small enough that
// the last piece leaves the other thread idle little, large enough that a
// piece's start (without the bytes before it to refer back to) costs
// nothing a reader would notice in the size.
constexpr size_t kJobBytes = size_t{2} << 20;

// Deflates each of parts[0, count) at `level` (`c` is the caller's
// compressor of that level) into out[i]; a part at kNewPartLevel that is
// one of the prebuilt ones takes its prebuilt stream. False when memory
// runs out.
bool deflate_all(libdeflate_compressor *c, int level, const std::string_view *parts, size_t count,
                 const HelperThread *helper, std::vector<DeflatedPart> *out) noexcept;

}  // namespace fdx

#endif
