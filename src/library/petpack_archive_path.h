#pragma once

#include <string_view>

namespace velvo {

// The one rule for a relative path that comes from outside (archive entries, the account's
// file index). True exactly when the path is well-formed UTF-8 and not empty; does not begin
// with "/" or "~"; holds no backslash and no control character below U+0020; split at every
// "/", no piece is "." or "..", no piece but the last is empty (one trailing slash marks a
// folder: "sprites/" is safe, "a//b" is not); and its first piece does not begin with a name
// the custom-action journal and the account update keep for themselves.
// Standard library only: the extraction tool applies it to the raw entry names.
bool isSafeArchivePath(std::string_view path);

} // namespace velvo
