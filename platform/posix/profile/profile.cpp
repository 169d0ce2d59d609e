// Private-profile (INI) files, answering as Windows' GetPrivateProfileStringA
// and WritePrivateProfileStringA do.
//
// The file is bytes in lines, which end at CR-LF, LF or CR; a NUL ends a
// line's text, and a UTF-8 byte-order mark at the start is skipped. A file
// that starts with a UTF-16 byte-order mark (of either byte order) is UTF-16
// text: its names and values are converted from and to the ANSI code page,
// and a write keeps it UTF-16.
//   - A line whose first non-blank character is '[' and which holds a ']'
//     opens a section, named by what stands between the '[' and the last ']',
//     blanks trimmed. Lines before the first section belong to a section
//     with the empty name.
//   - Any other line is a key: the text before its first '=' is the name, the
//     text after it the value, both with blanks trimmed; a value enclosed in a
//     pair of the same quote (" or ') loses them. A line without '=' is a key
//     without a value, which reads as missing. Asked for by name, a line
//     starting with ';' is a key like any other.
//   - Names are matched without regard to the case of ASCII letters. Only the
//     first section of a name counts, and in it only the first key of a name.
//   - The list of sections holds every section header in order; a file
//     without one answers one NUL and leaves the rest of the buffer alone.
//     The list of a section's keys holds the keys that have an '=', but for
//     comments (names starting with ';'); the section is named exactly, its
//     blanks untrimmed, and a missing section or one without such keys
//     answers the default, as a missing key does. A list that does not fit
//     the buffer, or only just fits, is cut to the size less two and ends in
//     two NULs.
//   - What is not a regular file (a FIFO, a device) counts as missing, and
//     only the first kReadLimit bytes of a file are read.
// A write changes only the lines it must and keeps every other byte. It puts
// the new file beside the old one, flushes it and renames it over the old one,
// so that a full disk or a crash leaves the old file as it was; writers of one
// file take turns (flock). A write never goes through a symbolic link and
// never replaces what is not a regular file.
//
// Like Windows, the engine keeps small files that it has read, and uses them
// again while one stat of the file shows the same file, size and times. A
// file that had changed less than kSettled before it was read is read again
// every time: on a file system with coarse timestamps, a rewrite of the same
// size within one tick leaves the same size and times.
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/simulation.h"
#include "platform/posix/system/files.h"
#include "platform/posix/system/paths.h"
#include "platform/posix/system/trusted_paths.h"
#include "platform/posix/text/text.h"

namespace Kestrow::Win32 {

namespace {

constexpr std::string_view kBlanks = " \t\v\f";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::size_t kReadLimit = std::size_t{32} << 20;
constexpr std::size_t kCachedFileLimit = std::size_t{2} << 20;  // larger files are never kept
constexpr std::size_t kCacheLimit = std::size_t{8} << 20;       // all files kept, together
constexpr std::size_t kCachedFiles = 8;
constexpr long long kSettled = 3'000'000'000;  // nanoseconds

// What tests set through the simulation: the tick of the timestamps that the
// cache sees (0: the file system's own), how far its clock runs ahead, and the
// bytes that writes may still put on disk (-1: no limit).
std::atomic<long long> timestampTick{0};
std::atomic<long long> clockAhead{0};
std::atomic<long long> writeSpace{-1};

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Folded(a[i]) != Folded(b[i])) return false;
    }
    return true;
}

std::size_t NameHash(std::string_view name) {
    std::size_t hash = 14695981039346656037u;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(Folded(c))) * 1099511628211u;
    return hash;
}

std::string_view Unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// ---- Lines ------------------------------------------------------------------

// One line of a profile file, as the file holds it and as it reads.
struct Line {
    enum Kind { kBlank, kSection, kKey } kind = kBlank;
    std::size_t begin = 0;  // offset of the line's first byte
    std::size_t end = 0;    // offset just past its text, before its line break
    std::size_t next = 0;   // offset of the next line
    std::string_view name;  // section or key name
    std::optional<std::string_view> value;

    // Whether the list of its section's keys holds it.
    bool Listed() const { return kind == kKey && value && (name.empty() || name.front() != ';'); }
};

class Lines {
public:
    // The lines of a file's text; a part of the text that starts later than
    // the file does is no place for the file's byte-order mark.
    explicit Lines(std::string_view text, bool fileStart = true) : text_(text) {
        if (fileStart && text_.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
            position_ = kUtf8Mark.size();
        }
    }

    // The next line, or nothing at the end of the text.
    std::optional<Line> Next() {
        if (position_ >= text_.size()) return std::nullopt;
        const char* start = text_.data() + position_;
        const std::size_t rest = text_.size() - position_;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', rest));
        const std::size_t toLf = lf ? static_cast<std::size_t>(lf - start) : rest;
        const auto* cr = static_cast<const char*>(std::memchr(start, '\r', toLf));
        const std::size_t length = cr ? static_cast<std::size_t>(cr - start) : toLf;

        Line line;
        line.begin = position_;
        line.end = position_ + length;
        line.next = line.end;
        if (line.next < text_.size()) {
            line.next += cr && line.next + 1 < text_.size() && text_[line.next + 1] == '\n' ? 2 : 1;
        }
        position_ = line.next;

        std::string_view text(start, length);
        if (const auto* nul = static_cast<const char*>(std::memchr(start, '\0', length))) {
            text = text.substr(0, static_cast<std::size_t>(nul - start));
        }
        const std::string_view trimmed = Trim(text);
        if (trimmed.empty()) return line;
        const std::size_t close = trimmed.rfind(']');
        if (trimmed.front() == '[' && close != std::string_view::npos) {
            line.kind = Line::kSection;
            line.name = Trim(trimmed.substr(1, close - 1));
        } else {
            line.kind = Line::kKey;
            const std::size_t equals = trimmed.find('=');
            line.name = Trim(trimmed.substr(0, equals));
            if (equals != std::string_view::npos) line.value = Trim(trimmed.substr(equals + 1));
        }
        return line;
    }

    // Moves to the start of the next line that may open a section (its
    // first character but blanks is '['), passing over the lines before it
    // with one search for a '['; false at the end of the text.
    bool SkipToSectionLine() {
        for (std::size_t from = position_;;) {
            const auto* bracket = static_cast<const char*>(
                std::memchr(text_.data() + from, '[', text_.size() - from));
            if (bracket == nullptr) {
                position_ = text_.size();
                return false;
            }
            std::size_t start = static_cast<std::size_t>(bracket - text_.data());
            const std::size_t at = start;
            while (start > position_ && kBlanks.find(text_[start - 1]) != std::string_view::npos) {
                --start;
            }
            if (start == position_ || text_[start - 1] == '\n' || text_[start - 1] == '\r') {
                position_ = start;
                return true;
            }
            from = at + 1;
        }
    }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// The value of a key: nothing when the section or the key is missing or the
// key's line has no '='.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
    bool inSection = section.empty();  // the lines before the first section
    Lines lines(text);
    for (;;) {
        // Outside the section only a section's line matters.
        if (!inSection && !lines.SkipToSectionLine()) break;
        const auto line = lines.Next();
        if (!line) break;
        if (line->kind == Line::kSection) {
            if (inSection) return std::nullopt;  // the first section of the name has ended
            inSection = SameName(line->name, section);
        } else if (inSection && line->kind == Line::kKey && SameName(line->name, key)) {
            return line->value;
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> SectionNames(std::string_view text) {
    std::vector<std::string_view> names;
    Lines lines(text);
    while (const auto line = lines.Next()) {
        if (line->kind == Line::kSection) names.push_back(line->name);
    }
    return names;
}

std::vector<std::string_view> KeyNames(std::string_view text, std::string_view section) {
    std::vector<std::string_view> names;
    bool inSection = section.empty();
    Lines lines(text);
    while (const auto line = lines.Next()) {
        if (line->kind == Line::kSection) {
            if (inSection) break;
            inSection = SameName(line->name, section);
        } else if (inSection && line->Listed()) {
            names.push_back(line->name);
        }
    }
    return names;
}

// ---- UTF-16 files -----------------------------------------------------------

enum class Encoding { kBytes, kUtf16Little, kUtf16Big };

Encoding EncodingOf(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") return Encoding::kUtf16Little;
    if (bytes.substr(0, 2) == "\xFE\xFF") return Encoding::kUtf16Big;
    return Encoding::kBytes;
}

// UTF-16 text in a code page (Posix::WideText reads it back); what does not
// convert becomes the code page's default character.
std::string Narrow(UINT codePage, const WideString& wide) {
    if (wide.empty()) return {};
    const int units = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(codePage, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(codePage, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
    }
    return text;
}

// The text of a UTF-16 file (its byte-order mark first) as UTF-8. A last odd
// byte counts as a unit of its own.
std::string Utf8FromUtf16File(std::string_view bytes, Encoding encoding) {
    WideString units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
        units.push_back(encoding == Encoding::kUtf16Little || i + 1 == bytes.size()
                            ? static_cast<char16_t>(first | second << 8)
                            : static_cast<char16_t>(first << 8 | second));
    }
    return Narrow(CP_UTF8, units);
}

std::string Utf16File(std::string_view text, Encoding encoding) {
    const WideString units = Posix::WideText(text, CP_UTF8);
    std::string bytes(encoding == Encoding::kUtf16Little ? "\xFF\xFE" : "\xFE\xFF");
    bytes.reserve(2 + 2 * units.size());
    for (const char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += encoding == Encoding::kUtf16Little ? low : high;
        bytes += encoding == Encoding::kUtf16Little ? high : low;
    }
    return bytes;
}

// ---- Parsed files -----------------------------------------------------------

// A file's text, with the index of its values that a kept file gets when it
// is read again.
class Profile {
public:
    explicit Profile(std::string bytes)
        : encoding_(EncodingOf(bytes)),
          text_(encoding_ == Encoding::kBytes ? std::move(bytes)
                                              : Utf8FromUtf16File(bytes, encoding_)) {}

    // The file's text: its bytes, or a UTF-16 file's text in UTF-8.
    std::string_view Text() const { return text_; }
    std::size_t Size() const { return text_.size(); }
    Encoding FileEncoding() const { return encoding_; }

    // Names from a caller, in the ANSI code page, as the text holds them.
    std::string TextOf(std::string_view ansi) const {
        if (encoding_ == Encoding::kBytes || IsAscii(ansi)) return std::string(ansi);
        return Narrow(CP_UTF8, Posix::WideText(ansi, CP_ACP));
    }

    // Text of the file in the ANSI code page.
    std::string AnsiOf(std::string_view text) const {
        if (encoding_ == Encoding::kBytes || IsAscii(text)) return std::string(text);
        return Posix::AnsiText(Posix::WideText(text, CP_UTF8));
    }

    // FindValue through an index, made the first time it is asked for.
    std::optional<std::string_view> IndexedValue(std::string_view section,
                                                 std::string_view key) const {
        std::call_once(indexed_, [this] { index_ = std::make_unique<Index>(text_); });
        return index_->Find(section, key);
    }

private:
    static bool IsAscii(std::string_view text) {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) return false;
        }
        return true;
    }

    struct Index {
        struct Key {
            std::size_t section;
            std::string_view name;
        };
        struct NameRules {
            std::size_t operator()(std::string_view name) const { return NameHash(name); }
            std::size_t operator()(const Key& key) const {
                return NameHash(key.name) ^ (key.section * 0x9E3779B97F4A7C15u);
            }
            bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
            bool operator()(const Key& a, const Key& b) const {
                return a.section == b.section && SameName(a.name, b.name);
            }
        };

        explicit Index(std::string_view text) {
            std::size_t current = 0;  // the lines before the first section
            bool counts = true;
            sections.emplace("", current);
            Lines lines(text);
            while (const auto line = lines.Next()) {
                if (line->kind == Line::kSection) {
                    const auto placed = sections.try_emplace(line->name, sections.size());
                    counts = placed.second;  // only the first section of a name
                    current = placed.first->second;
                } else if (counts && line->kind == Line::kKey) {
                    values.try_emplace(Key{current, line->name}, line->value);
                }
            }
        }

        std::optional<std::string_view> Find(std::string_view section, std::string_view key) const {
            const auto found = sections.find(section);
            if (found == sections.end()) return std::nullopt;
            const auto value = values.find(Key{found->second, key});
            return value == values.end() ? std::nullopt : value->second;
        }

        std::unordered_map<std::string_view, std::size_t, NameRules, NameRules> sections;
        std::unordered_map<Key, std::optional<std::string_view>, NameRules, NameRules> values;
    };

    const Encoding encoding_;
    const std::string text_;
    mutable std::once_flag indexed_;
    mutable std::unique_ptr<const Index> index_;
};

// ---- Reading files ----------------------------------------------------------

// What tells one version of a file from another, with times at the tick
// that the cache sees.
struct FileVersion {
    dev_t device;
    ino_t inode;
    off_t size;
    long long modified;  // nanoseconds
    long long changed;

    explicit FileVersion(const struct stat& status)
        : device(status.st_dev),
          inode(status.st_ino),
          size(status.st_size),
          modified(Ticked(status.st_mtim)),
          changed(Ticked(status.st_ctim)) {}

    bool operator==(const FileVersion& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified == other.modified && changed == other.changed;
    }

    static long long Ticked(const timespec& time) {
        const long long nanoseconds = time.tv_sec * 1'000'000'000LL + time.tv_nsec;
        const long long tick = timestampTick.load();
        return tick > 0 ? nanoseconds / tick * tick : nanoseconds;
    }
};

// The cache's clock, in nanoseconds since 1970.
long long Now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec + clockAhead.load();
}

// Reads from fd until count bytes are in or the file ends; answers the bytes
// read, or nothing on an error.
std::optional<std::size_t> ReadFully(int fd, char* into, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::read(fd, into + got, count - got);
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        got += static_cast<std::size_t>(read);
    }
    return got;
}

// The bytes of an open file, up to the read limit.
std::optional<std::string> ReadUpToLimit(int fd, off_t expected) {
    std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(expected), kReadLimit), '\0');
    const auto got = ReadFully(fd, bytes.data(), bytes.size());
    if (!got) return std::nullopt;
    bytes.resize(*got);
    // The file may have grown since its size was taken. That is rare, so the
    // buffer for the rest is small: a large one would push the calls below
    // it onto fresh stack pages on every first read of a file.
    char more[4096];
    while (*got == static_cast<std::size_t>(expected) && bytes.size() < kReadLimit) {
        const auto read = ReadFully(fd, more, std::min(sizeof more, kReadLimit - bytes.size()));
        if (!read) return std::nullopt;
        if (*read == 0) break;
        bytes.append(more, *read);
    }
    return bytes;
}

using Posix::Descriptor;

// Opens a file for reading that a stat showed to be a regular file; -1 when
// it is missing or no longer a regular file. A FIFO or a device is never
// opened for good: it could block, or never end.
int OpenRegularFile(const std::string& path, struct stat& status) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// ---- Large files ------------------------------------------------------------

// A key's value read from a large file as it streams past, a piece at a time,
// so that memory holds a piece and not the file, and the reading stops at the
// value. The same answer as FindValue over the file's text. Nothing when the
// file is not one for streaming (a UTF-16 file, whose text is converted
// whole), else the value or its absence.
struct StreamedValue {
    bool found = false;
    std::string value;
};

std::optional<StreamedValue> StreamValue(int fd, std::string_view section, std::string_view key) {
    // A piece small enough to stay in the processor's cache between the read
    // that fills it and the search that follows.
    constexpr std::size_t kPiece = 64 << 10;
    // The piece read last, after what was kept of the one before it: made
    // once, with room for a line's start, and larger only for a longer line.
    // It is small enough that the C library takes it from the heap, where
    // the next read finds the same memory again, rather than map fresh pages
    // for every read.
    std::vector<char> buffer(kPiece + (16 << 10));
    std::size_t kept = 0;
    std::size_t total = 0;
    bool fileStart = true;
    bool inSection = section.empty();  // the lines before the first section
    for (bool ended = false; !ended;) {
        if (buffer.size() < kept + kPiece) buffer.resize(kept + kPiece);
        const auto got = ReadFully(fd, buffer.data() + kept, std::min(kPiece, kReadLimit - total));
        if (!got) return std::nullopt;
        total += *got;
        ended = *got == 0 || total >= kReadLimit;
        const std::string_view piece(buffer.data(), kept + *got);
        if (fileStart && (piece.substr(0, 2) == "\xFF\xFE" || piece.substr(0, 2) == "\xFE\xFF")) {
            return std::nullopt;  // UTF-16
        }
        // Whole lines only: what follows the piece's last line feed waits for
        // the next piece (a carriage return there may begin a CR-LF). What
        // was kept holds no line feed, so only the new bytes are searched.
        const auto* lastLineFeed =
            static_cast<const char*>(memrchr(piece.data() + kept, '\n', *got));
        std::size_t whole = piece.size();  // at the file's end, its last line too
        if (!ended) {
            whole = lastLineFeed == nullptr
                        ? 0
                        : static_cast<std::size_t>(lastLineFeed - piece.data()) + 1;
        }
        Lines lines(piece.substr(0, whole), fileStart);
        for (;;) {
            if (!inSection && !lines.SkipToSectionLine()) break;
            const auto line = lines.Next();
            if (!line) break;
            if (line->kind == Line::kSection) {
                if (inSection) return StreamedValue{};  // the first section of the name has ended
                inSection = SameName(line->name, section);
            } else if (inSection && line->kind == Line::kKey && SameName(line->name, key)) {
                if (!line->value) return StreamedValue{};
                return StreamedValue{true, std::string(*line->value)};
            }
        }
        if (whole > 0) fileStart = false;
        kept = piece.size() - whole;
        if (whole > 0) std::memmove(buffer.data(), buffer.data() + whole, kept);
    }
    return StreamedValue{};
}

// ---- The cache --------------------------------------------------------------

// The small files read lately that had settled when they were read, each
// known by its path and used while a stat of the path shows the same version.
class ProfileCache {
public:
    // The file at path, parsed, or null when it is missing; kept tells whether
    // it came from the cache.
    // status is what stat said of the path just now; the file read may be a
    // later version, whose own status the cache then keeps.
    std::shared_ptr<const Profile> Load(const std::string& path, struct stat status, bool& kept) {
        kept = false;
        if (!S_ISREG(status.st_mode)) {
            Forget(path);
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
                if (entry->path == path && entry->version == FileVersion(status)) {
                    entries_.splice(entries_.begin(), entries_, entry);
                    kept = true;
                    return entry->profile;
                }
            }
        }

        const long long readAt = Now();
        std::shared_ptr<const Profile> profile;
        const Descriptor file(OpenRegularFile(path, status));
        if (file.Valid()) {
            if (auto bytes = ReadUpToLimit(file.Get(), status.st_size)) {
                profile = std::make_shared<const Profile>(std::move(*bytes));
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        Remove(path);
        if (profile == nullptr || profile->Size() > kCachedFileLimit) return profile;
        const FileVersion version(status);
        if (std::max(version.modified, version.changed) + kSettled <= readAt) {
            entries_.push_front({path, version, profile});
            bytes_ += profile->Size();
            while (entries_.size() > kCachedFiles || bytes_ > kCacheLimit) {
                bytes_ -= entries_.back().profile->Size();
                entries_.pop_back();
            }
        }
        return profile;
    }

    void Forget(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        Remove(path);
    }

private:
    struct Entry {
        std::string path;
        FileVersion version;
        std::shared_ptr<const Profile> profile;
    };

    void Remove(const std::string& path) {
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->path == path) {
                bytes_ -= entry->profile->Size();
                entries_.erase(entry);
                return;
            }
        }
    }

    std::mutex mutex_;
    std::list<Entry> entries_;
    std::size_t bytes_ = 0;
};

ProfileCache& Cache() {
    static ProfileCache cache;
    return cache;
}

// ---- Answers ----------------------------------------------------------------

// Copies text into a buffer of the given size, cut to at most size - 1 bytes and
// NUL-terminated; answers the number of bytes copied.
DWORD CopyCut(std::string_view text, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    std::size_t copied = std::min<std::size_t>(text.size(), size - 1);
    // A cut never splits a character: in UTF-8, the only code set here of
    // more than one byte, a character's later bytes are 10xxxxxx.
    if (copied < text.size() && GetACP() == CP_UTF8) {
        const std::size_t cut = copied;
        while (copied > 0 && cut - copied < 3 &&
               (static_cast<unsigned char>(text[copied]) & 0xC0) == 0x80) {
            --copied;
        }
    }
    if (copied > 0) std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
}

// The default loses its trailing blanks.
DWORD CopyDefault(LPCSTR fallback, LPSTR buffer, DWORD size) {
    std::string_view text = fallback ? fallback : "";
    text = text.substr(0, text.find_last_not_of(' ') + 1);
    return CopyCut(text, buffer, size);
}

// Copies a list of names, each followed by a NUL, and one more NUL. A list
// that does not fit with a byte to spare is cut to size - 2 bytes and ends in
// two NULs. Answers the bytes copied but for the last NUL.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    std::size_t length = 1;
    for (const auto& name : names) length += name.size() + 1;
    if (names.empty() || size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    const std::size_t room = length < size ? length - 1 : size - 2;
    std::size_t copied = 0;
    for (const auto& name : names) {
        const std::size_t part = std::min(name.size() + 1, room - copied);  // with its NUL
        std::memcpy(buffer + copied, name.c_str(), part);
        copied += part;
        if (copied == room) break;
    }
    buffer[copied] = '\0';
    if (length >= size) buffer[copied + 1] = '\0';
    return static_cast<DWORD>(copied);
}

// The answer of a read from a file (null: missing); kept tells whether the
// file came from the cache.
DWORD Answer(const Profile* profile, bool kept, LPCSTR sectionName, LPCSTR keyName, LPCSTR fallback,
             LPSTR buffer, DWORD size) {
    std::vector<std::string> names;
    if (sectionName == nullptr) {
        if (profile == nullptr) return CopyList({}, buffer, size);
        for (const auto name : SectionNames(profile->Text()))
            names.push_back(profile->AnsiOf(name));
        return CopyList(names, buffer, size);
    }
    if (profile == nullptr) return CopyDefault(fallback, buffer, size);
    if (keyName == nullptr) {
        for (const auto name : KeyNames(profile->Text(), profile->TextOf(sectionName))) {
            names.push_back(profile->AnsiOf(name));
        }
        return names.empty() ? CopyDefault(fallback, buffer, size) : CopyList(names, buffer, size);
    }
    // The names asked for lose their blanks, as the file's names do.
    const std::string section = profile->TextOf(Trim(sectionName));
    const std::string key = profile->TextOf(Trim(keyName));
    const auto value =
        kept ? profile->IndexedValue(section, key) : FindValue(profile->Text(), section, key);
    if (!value) return CopyDefault(fallback, buffer, size);
    if (profile->FileEncoding() == Encoding::kBytes) return CopyCut(Unquoted(*value), buffer, size);
    return CopyCut(profile->AnsiOf(Unquoted(*value)), buffer, size);
}

// The memory of a large file goes back to the system as soon as it is given
// up; the allocator would keep it for its next large block.
void GiveBackLargeFile(std::size_t size) {
    if (size > kCachedFileLimit) malloc_trim(0);
}

// ---- Writing ----------------------------------------------------------------

// The text of a file after a write; names and values as the text holds them,
// each already trimmed. Nothing when the write changes nothing.
std::optional<std::string> Edited(std::string_view original, std::string_view sectionName,
                                  const std::optional<std::string>& key,
                                  const std::optional<std::string>& value) {
    // Find the section's header, the end of its last non-blank line, the end
    // of the section, and the key's line; names match as they do for a read.
    std::optional<Line> header, keyLine, lastContent;
    std::size_t sectionEnd = original.size();
    bool inSection = sectionName.empty();
    bool sectionFound = inSection;
    Lines lines(original);
    while (const auto line = lines.Next()) {
        if (line->kind == Line::kSection) {
            if (inSection) {
                sectionEnd = line->begin;
                break;
            }
            if (!sectionFound && SameName(line->name, sectionName)) {
                inSection = sectionFound = true;
                header = lastContent = line;
            }
        } else if (inSection && line->kind == Line::kKey) {
            lastContent = line;
            if (key && !keyLine && SameName(line->name, *key)) keyLine = line;
        }
    }

    if (!key) {
        if (!sectionFound) return std::nullopt;  // nothing to delete
        const std::size_t from = header ? header->begin : 0;
        return std::string(original.substr(0, from)).append(original.substr(sectionEnd));
    }
    if (keyLine) {
        const std::string replacement = value ? *key + "=" + *value : std::string();
        const std::size_t to = value ? keyLine->end : keyLine->next;
        return std::string(original.substr(0, keyLine->begin))
            .append(replacement)
            .append(original.substr(to));
    }
    if (!value) return std::nullopt;  // nothing to delete
    const std::string entry = *key + "=" + *value + "\r\n";
    if (sectionFound && lastContent) {
        const std::string lineBreak = lastContent->next == lastContent->end ? "\r\n" : "";
        return std::string(original.substr(0, lastContent->next))
            .append(lineBreak)
            .append(entry)
            .append(original.substr(lastContent->next));
    }
    std::string updated(original);
    if (!updated.empty() && updated.back() != '\n' && updated.back() != '\r') updated += "\r\n";
    if (!sectionFound) updated += "[" + std::string(sectionName) + "]\r\n";
    return updated + entry;
}

DWORD WriteError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

// Writes bytes to fd; a simulated full disk takes what it has room for and
// then fails as a full disk does.
bool WriteAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        std::size_t count = bytes.size() - written;
        if (const long long space = writeSpace.load(); space >= 0) {
            if (space == 0) {
                errno = ENOSPC;
                return false;
            }
            count = std::min<std::size_t>(count, static_cast<std::size_t>(space));
            writeSpace -= static_cast<long long>(count);
        }
        const ssize_t put = write(fd, bytes.data() + written, count);
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = ENOSPC;
        if (put <= 0) return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

// A new file beside the place's name that holds bytes, flushed to disk, with
// the mode of the file it will replace (or the mode a new file gets); its
// name in the place's folder, or nothing with errno set.
std::optional<std::string> WriteBeside(const Posix::Place& place, std::string_view bytes,
                                       const struct stat* replaced) {
    std::string temporary;
    const int fd = Posix::MakeFileBeside(place, 0666, temporary);
    if (fd < 0) return std::nullopt;
    bool done = WriteAll(fd, bytes);
    if (done && replaced != nullptr) Posix::KeepModeAndOwner(fd, *replaced);
    done = done && fsync(fd) == 0;
    const int error = errno;
    done = close(fd) == 0 && done;
    if (done) return temporary;
    unlinkat(place.folder.Get(), temporary.c_str(), 0);
    errno = error;
    return std::nullopt;
}

// Waits a little for the write lock of an open file; false when another
// writer holds it too long. A file system without locks is written unlocked.
bool LockForWriting(int fd) {
    for (int waited = 0; waited < 1000; ++waited) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return errno == ENOLCK || errno == EINVAL;
        usleep(1000);
    }
    return false;
}

// The outcome of one write attempt: done, failed with an error, or to be
// tried again because the file was replaced or created meanwhile.
enum class Attempt { kDone, kFailed, kAgain };

Attempt TryWrite(const Posix::Place& place, LPCSTR section, LPCSTR key, LPCSTR value,
                 DWORD& error) {
    const int folder = place.folder.Get();
    const char* name = place.name.c_str();
    struct stat status;
    const bool exists = fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) {
        error = WriteError(errno);
        return Attempt::kFailed;
    }
    if (exists && !S_ISREG(status.st_mode)) {
        error = ERROR_ACCESS_DENIED;  // a link, a FIFO or a device is left alone
        return Attempt::kFailed;
    }

    std::string original;
    Descriptor file;
    if (exists) {
        file.Reset(openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
        if (!file.Valid() && (errno == ENOENT || errno == ELOOP)) return Attempt::kAgain;
        if (!file.Valid()) {
            error = WriteError(errno);
            return Attempt::kFailed;
        }
        struct stat locked, current;
        if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return Attempt::kAgain;
        if (!LockForWriting(file.Get())) {
            error = ERROR_SHARING_VIOLATION;
            return Attempt::kFailed;
        }
        // The file may have been replaced while the lock was awaited.
        if (fstat(file.Get(), &locked) != 0 ||
            fstatat(folder, name, &current, AT_SYMLINK_NOFOLLOW) != 0 ||
            current.st_dev != locked.st_dev || current.st_ino != locked.st_ino) {
            return Attempt::kAgain;
        }
        if (static_cast<std::size_t>(locked.st_size) > kReadLimit) {
            error = ERROR_FILE_TOO_LARGE;  // it could not be written whole
            return Attempt::kFailed;
        }
        auto bytes = ReadUpToLimit(file.Get(), locked.st_size);
        if (!bytes) {
            error = WriteError(errno);
            return Attempt::kFailed;
        }
        if (bytes->size() >= kReadLimit) {
            error = ERROR_FILE_TOO_LARGE;  // it grew meanwhile
            return Attempt::kFailed;
        }
        original = std::move(*bytes);
    }

    const Profile profile(std::move(original));
    const auto text = [&](const char* name) { return profile.TextOf(Trim(name)); };
    const auto edited = Edited(
        profile.Text(), text(section), key ? std::optional<std::string>(text(key)) : std::nullopt,
        value ? std::optional<std::string>(profile.TextOf(value)) : std::nullopt);
    // A delete from a missing file leaves an empty file, as on Windows.
    if (exists && !edited) return Attempt::kDone;
    const std::string updated = edited.value_or("");
    const std::string bytes = profile.FileEncoding() == Encoding::kBytes
                                  ? updated
                                  : Utf16File(updated, profile.FileEncoding());

    const auto temporary = WriteBeside(place, bytes, exists ? &status : nullptr);
    if (!temporary) {
        error = WriteError(errno);
        return Attempt::kFailed;
    }
    // A new file takes the path only if no one else has made one meanwhile.
    const char* made = temporary->c_str();
    int placed = exists ? renameat(folder, made, folder, name)
                        : renameat2(folder, made, folder, name, RENAME_NOREPLACE);
    if (placed != 0 && !exists && (errno == EINVAL || errno == ENOSYS))
        placed = renameat(folder, made, folder, name);
    if (placed != 0) {
        const int failure = errno;
        unlinkat(folder, made, 0);
        if (!exists && failure == EEXIST) return Attempt::kAgain;
        error = WriteError(failure);
        return Attempt::kFailed;
    }
    Posix::FlushFolder(place);
    return Attempt::kDone;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR sectionName, LPCSTR keyName, LPCSTR fallback, LPSTR buffer,
                               DWORD size, LPCSTR file) {
    try {
        // One stat of the file tells the cache whether what it keeps is
        // still the file's.
        struct stat status;
        const auto path = Posix::PosixPath(file, &status);
        // A value of a file too large to be kept streams past.
        if (path && sectionName != nullptr && keyName != nullptr && S_ISREG(status.st_mode) &&
            static_cast<std::size_t>(status.st_size) > kCachedFileLimit) {
            const Descriptor large(OpenRegularFile(*path, status));
            if (!large.Valid()) return CopyDefault(fallback, buffer, size);
            if (const auto streamed = StreamValue(large.Get(), Trim(sectionName), Trim(keyName))) {
                return streamed->found ? CopyCut(Unquoted(streamed->value), buffer, size)
                                       : CopyDefault(fallback, buffer, size);
            }
        }
        bool kept = false;
        auto profile = path ? Cache().Load(*path, status, kept) : nullptr;
        const DWORD answer =
            Answer(profile.get(), kept, sectionName, keyName, fallback, buffer, size);
        const std::size_t read = kept || profile == nullptr ? 0 : profile->Size();
        profile.reset();
        GiveBackLargeFile(read);
        return answer;
    } catch (...) {
        // Out of memory: the answer for a file that cannot be read.
        return sectionName == nullptr ? CopyList({}, buffer, size)
                                      : CopyDefault(fallback, buffer, size);
    }
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    if (section == nullptr) {
        // With everything null, Windows only flushes its cache; this one is
        // never behind the file.
        if (key == nullptr && value == nullptr) return TRUE;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (file != nullptr && *file == '\0') {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto path = Posix::PosixPath(file);
    if (!path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The file is reached only through folders and links of the caller's or
    // root's, so that a link planted in its path cannot turn the write to
    // another user's file.
    Posix::Place place;
    if (const int failure = Posix::FindPlace(*path, place)) {
        SetLastError(Posix::PlaceErrorOf(failure));
        return FALSE;
    }
    DWORD error = ERROR_ACCESS_DENIED;
    Attempt attempt = Attempt::kAgain;
    try {
        for (int tries = 0; tries < 100 && attempt == Attempt::kAgain; ++tries) {
            attempt = TryWrite(place, section, key, value, error);
        }
    } catch (...) {
        attempt = Attempt::kFailed;
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    Cache().Forget(*path);
    struct stat status;
    if (stat(path->c_str(), &status) == 0)
        GiveBackLargeFile(static_cast<std::size_t>(status.st_size));
    if (attempt != Attempt::kDone) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

}  // namespace Kestrow::Win32

namespace Kestrow::Simulation {

void SetProfileCacheClock(long long tickNanoseconds, long long aheadNanoseconds) {
    Win32::timestampTick = tickNanoseconds;
    Win32::clockAhead = aheadNanoseconds;
}

void SetProfileWriteSpace(std::optional<std::size_t> bytes) {
    Win32::writeSpace = bytes ? static_cast<long long>(*bytes) : -1;
}

}  // namespace Kestrow::Simulation
