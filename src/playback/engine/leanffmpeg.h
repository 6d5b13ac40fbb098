#pragma once

// Whether our lean FFmpeg may stand in for the distribution's. It is built from the distribution's
// own source of the release installed beside it, and is only the same program while that release
// stays installed: after a security update the lean copy would still hold the old code. So the build
// writes, beside the lean libraries, a stamp naming each of the distribution's libraries it was built
// against with its GNU build-id, one "<build-id> <path>" a line; the loader takes the lean copy only
// while every one of them is still that very build. Reading a stamp and four ELF notes costs far less
// than asking dpkg.

#include <string>
#include <vector>

namespace velmora::audio::ff {

// The stamp's name, in the folder of the lean libraries.
inline constexpr const char* kLeanStampName = "debian-build-ids";

// The GNU build-id of an ELF file in lower-case hex, read from its notes without mapping it; empty when
// the file cannot be read, is not an ELF file of this machine's class, or carries none.
std::string buildId(const std::string& file);

// True when `folder`'s stamp names one of the distribution's libraries for each of `sonames` (by the
// file name its path ends in, which may be the soname or the file it leads to) and every library it
// names is still the build it records.
bool leanMatchesInstalled(const std::string& folder, const std::vector<std::string>& sonames);

} // namespace velmora::audio::ff
