/*
 * Decides whether the lean FFmpeg copy may be loaded by comparing GNU build-ids. buildId reads an
 * ELF file's header, program headers and PT_NOTE segments with pread, never mapping the file, and
 * buildIdIn walks one segment's notes to find the build-id. leanMatchesInstalled reads the stamp
 * beside the lean libraries and checks each "<build-id> <path>" line against buildId(path). It
 * also requires every soname to be named by at least one line.
 */
#include "playback/engine/leanffmpeg.h"

#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velmora::audio::ff {

namespace {

using Header = ElfW(Ehdr);
using Segment = ElfW(Phdr);
using Note = ElfW(Nhdr);

// Only files of this process's word size are parsed, since Header and Segment are the native ElfW
// layouts.
constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
// More than any library's program headers or notes: a damaged file cannot make us read much.
constexpr size_t kMostHeaders = 64;
constexpr size_t kMostNoteBytes = 64 * 1024;
constexpr size_t kMostStampBytes = 64 * 1024;

// A short read counts as failure. pread also leaves the descriptor's file offset untouched.
bool readAt(int fd, void* into, size_t bytes, off_t offset) {
    return pread(fd, into, bytes, offset) == static_cast<ssize_t>(bytes);
}

// Each byte becomes two lower-case digits, high nibble first: 0xa5 gives "a5".
std::string hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The build-id among the notes of one PT_NOTE segment.
std::string buildIdIn(const std::vector<unsigned char>& notes, size_t align) {
    // Rounds up to the alignment: with align 4, 5 becomes 8 and 4 stays 4.
    const auto aligned = [align](size_t n) { return (n + align - 1) / align * align; };
    size_t at = 0;
    // The padding after a segment's last note may be missing: a step past the end ends the walk, so
    // what is left is never taken from an offset beyond it.
    while (at <= notes.size() && notes.size() - at >= sizeof(Note)) {
        Note note{};
        std::memcpy(&note, notes.data() + at, sizeof note);
        const size_t name = at + sizeof note;
        const size_t desc = name + aligned(note.n_namesz);
        // Each size is compared with the segment alone before the sums are trusted. A note running
        // past the end yields no id rather than a read out of bounds.
        if (note.n_namesz > notes.size() || note.n_descsz > notes.size() || desc > notes.size() ||
            note.n_descsz > notes.size() - desc) {
            return {};
        }
        // A GNU build-id note is named "GNU" with its terminating zero, hence the four bytes
        // compared.
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
            std::memcmp(notes.data() + name, "GNU", 4) == 0) {
            return hex(notes.data() + desc, note.n_descsz);
        }
        // The next note begins after this descriptor, padded to the alignment.
        at = desc + aligned(note.n_descsz);
    }
    return {};
}

} // namespace

std::string buildId(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string id;
    Header header{};
    if (readAt(fd, &header, sizeof header, 0) && std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == kNativeClass && header.e_phentsize == sizeof(Segment) &&
        header.e_phnum <= kMostHeaders) {
        std::vector<Segment> segments(header.e_phnum);
        if (readAt(fd, segments.data(), segments.size() * sizeof(Segment),
                   static_cast<off_t>(header.e_phoff))) {
            for (const Segment& segment : segments) {
                if (segment.p_type != PT_NOTE || segment.p_filesz > kMostNoteBytes) {
                    continue;
                }
                std::vector<unsigned char> notes(segment.p_filesz);
                if (readAt(fd, notes.data(), notes.size(), static_cast<off_t>(segment.p_offset))) {
                    // Notes in an 8-aligned segment are padded to 8 bytes, all others to 4.
                    id = buildIdIn(notes, segment.p_align == 8 ? 8 : 4);
                }
                // The first segment that yields an id decides, and later segments are not read.
                if (!id.empty()) {
                    break;
                }
            }
        }
    }
    close(fd);
    return id;
}

bool leanMatchesInstalled(const std::string& folder, const std::vector<std::string>& sonames) {
    std::ifstream stamp(folder + '/' + kLeanStampName);
    // One byte over the cap, so an over-long stamp shows as a gcount above kMostStampBytes.
    std::string text(kMostStampBytes + 1, '\0');
    stamp.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A missing or empty stamp reads nothing, so the lean copy is refused.
    if (stamp.bad() || stamp.gcount() == 0 || static_cast<size_t>(stamp.gcount()) > kMostStampBytes) {
        return false;
    }
    text.resize(static_cast<size_t>(stamp.gcount()));
    std::vector<bool> named(sonames.size(), false);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        const size_t space = line.find(' ');
        if (space == 0 || space == std::string::npos || space + 1 == line.size()) {
            return false;
        }
        const std::string path = line.substr(space + 1);
        // A library that cannot be read gives an empty id, which never equals the recorded one, so
        // the whole stamp is rejected.
        if (buildId(path) != line.substr(0, space)) {
            return false;
        }
        // When the path has no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path
        // is the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        for (size_t i = 0; i < sonames.size(); ++i) {
            // The soname itself or the file behind it, which bears the full version (libavutil.so.57.28.100).
            named[i] = named[i] || name == sonames[i] || name.rfind(sonames[i] + '.', 0) == 0;
        }
    }
    // Every line matched, so the answer rests only on each soname having been named.
    return std::all_of(named.begin(), named.end(), [](bool n) { return n; });
}

} // namespace velmora::audio::ff
