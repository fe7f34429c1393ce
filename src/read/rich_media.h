#ifndef FENNWICK_RICH_MEDIA_H
#define FENNWICK_RICH_MEDIA_H

#include "package/parts.h"

namespace fdx::rich {

// Writes every picture of the package that the rich reading refers to
// into dir (created when missing), each under the path the Markdown names
// it by. The number written, or -1 with "cannot create directory: DIR
// (REASON)", "cannot open directory: DIR (REASON)" or "cannot write media
// file: PATH (REASON)". A path that would leave dir is skipped, leaving
// "unsafe media path left out: PATH" in the error text.
int extract_media(const Parts &parts, const char *dir);

}  // namespace fdx::rich

#endif
