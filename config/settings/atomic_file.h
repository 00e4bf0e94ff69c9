// Replacing a whole file so that no reader and no crash ever sees it half written.
#pragma once

#include <string>
#include <string_view>

namespace dialora {

// Writes `text` to a new file in the folder of `path`, readable and writable by its owner only,
// flushes it to the disk and renames it over `path`. Returns false, leaving any old file at
// `path` as it was and no new file behind, when any step fails (missing folder, full disk).
bool ReplaceFileAtomically(const std::string& path, std::string_view text);

}  // namespace dialora
