// Shell link files in the Shell Link Binary File Format: a header, the link
// information that names the target as a local path, and the string data,
// all little-endian. The reader takes what any writer of the format puts
// there: it passes over an identifier list and the extra data, and reads the
// paths and strings in the ANSI code page or in UTF-16.
//
// The target is carried by the link information alone: the format leaves
// the items of a target's identifier list to the shell's namespace, of which
// this system has none. The header records no times, size or attributes of
// the target, and the volume is a fixed drive of unknown serial number and
// no label. The target's path is stored twice, in the ANSI code page and in
// UTF-16, so that no character of it is lost.
#include <cstdint>

#include "platform/posix/com/shell_link.h"
#include "platform/posix/text/text.h"

namespace Kestrow::Posix {
namespace {

// The header's flags that this writer sets, and what the reader passes over.
constexpr DWORD kHasLinkTargetIdList = 0x01;
constexpr DWORD kHasLinkInfo = 0x02;
constexpr DWORD kHasName = 0x04;
constexpr DWORD kHasRelativePath = 0x08;
constexpr DWORD kHasWorkingDir = 0x10;
constexpr DWORD kHasArguments = 0x20;
constexpr DWORD kHasIconLocation = 0x40;
constexpr DWORD kIsUnicode = 0x80;

constexpr DWORD kHeaderSize = 0x4C;
// CLSID_ShellLink, {00021401-0000-0000-C000-000000000046}, as the header holds it.
constexpr std::string_view kShellLinkClass(
    "\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16);
constexpr DWORD kLinkInfoHeaderSize = 0x24;  // with the offsets of the UTF-16 path
constexpr DWORD kVolumeIdAndLocalBasePath = 0x1;
constexpr DWORD kDriveFixed = 3;
constexpr std::size_t kMostStringUnits = 0xFFFF;

void Put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void PutUtf16(std::string& out, const WideString& text) {
    for (const WCHAR unit : text) Put16(out, static_cast<std::uint16_t>(unit));
}

// The link information for a local path: the volume, the path in the ANSI
// code page and in UTF-16, and an empty common path suffix in both.
std::string LinkInfo(const WideString& path) {
    std::string volume;
    Put32(volume, 0x11);  // its size: four fields and the label's NUL
    Put32(volume, kDriveFixed);
    Put32(volume, 0);     // serial number
    Put32(volume, 0x10);  // offset of the label
    volume += '\0';

    const std::string ansiPath = AnsiText(path);
    const DWORD volumeOffset = kLinkInfoHeaderSize;
    const DWORD pathOffset = volumeOffset + static_cast<DWORD>(volume.size());
    const DWORD suffixOffset = pathOffset + static_cast<DWORD>(ansiPath.size()) + 1;
    const DWORD widePathOffset = suffixOffset + 1;
    const DWORD wideSuffixOffset = widePathOffset + static_cast<DWORD>(path.size() + 1) * 2;
    const DWORD size = wideSuffixOffset + 2;

    std::string info;
    Put32(info, size);
    Put32(info, kLinkInfoHeaderSize);
    Put32(info, kVolumeIdAndLocalBasePath);
    Put32(info, volumeOffset);
    Put32(info, pathOffset);
    Put32(info, 0);  // no network share
    Put32(info, suffixOffset);
    Put32(info, widePathOffset);
    Put32(info, wideSuffixOffset);
    info += volume;
    info += ansiPath;
    info += '\0';
    info += '\0';  // common path suffix
    PutUtf16(info, path);
    Put16(info, 0);
    Put16(info, 0);  // common path suffix
    return info;
}

// Reads a file's bytes from their start; every read fails past their end.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool Has(std::size_t at, std::size_t count) const {
        return at <= bytes_.size() && count <= bytes_.size() - at;
    }
    std::optional<std::uint32_t> Get(std::size_t at, int size) const {
        if (!Has(at, static_cast<std::size_t>(size))) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value =
                value << 8 | static_cast<unsigned char>(bytes_[at + static_cast<std::size_t>(i)]);
        }
        return value;
    }
    // Text that ends at a NUL within [at, end): narrow, or UTF-16.
    std::optional<WideString> Ansi(std::size_t at, std::size_t end) const {
        std::string text;
        for (; at < end && at < bytes_.size() && bytes_[at] != '\0'; ++at) text += bytes_[at];
        if (at >= end || at >= bytes_.size()) return std::nullopt;
        return WideText(text, CP_ACP);
    }
    std::optional<WideString> Utf16(std::size_t at, std::size_t end) const {
        WideString text;
        for (;; at += 2) {
            const auto unit = at + 2 <= end ? Get(at, 2) : std::nullopt;
            if (!unit) return std::nullopt;
            if (*unit == 0) return text;
            text += static_cast<WCHAR>(*unit);
        }
    }
    // count characters, without a NUL.
    std::optional<WideString> Counted(std::size_t at, std::size_t count, bool unicode) const {
        if (!Has(at, unicode ? count * 2 : count)) return std::nullopt;
        if (!unicode) return WideText(bytes_.substr(at, count), CP_ACP);
        WideString text;
        for (std::size_t i = 0; i < count; ++i) text += static_cast<WCHAR>(*Get(at + 2 * i, 2));
        return text;
    }

private:
    std::string_view bytes_;
};

// The target that the link information names: its local base path and its
// common path suffix, in UTF-16 where it has them; nothing when it is cut
// or names no local path.
std::optional<WideString> LinkInfoTarget(const Reader& file, std::size_t at) {
    const auto size = file.Get(at, 4), headerSize = file.Get(at + 4, 4),
               flags = file.Get(at + 8, 4), pathOffset = file.Get(at + 16, 4),
               suffixOffset = file.Get(at + 24, 4);
    if (!size || !headerSize || !flags || !pathOffset || !suffixOffset || !file.Has(at, *size) ||
        !(*flags & kVolumeIdAndLocalBasePath)) {
        return std::nullopt;
    }
    const std::size_t end = at + *size;
    if (*headerSize >= kLinkInfoHeaderSize) {
        const auto widePath = file.Get(at + 28, 4), wideSuffix = file.Get(at + 32, 4);
        if (!widePath || !wideSuffix) return std::nullopt;
        const auto path = file.Utf16(at + *widePath, end);
        const auto suffix = file.Utf16(at + *wideSuffix, end);
        if (!path || !suffix) return std::nullopt;
        return *path + *suffix;
    }
    const auto path = file.Ansi(at + *pathOffset, end);
    const auto suffix = file.Ansi(at + *suffixOffset, end);
    if (!path || !suffix) return std::nullopt;
    return *path + *suffix;
}

}  // namespace

std::optional<LinkFields> ReadShellLinkFile(std::string_view bytes) {
    const Reader file(bytes);
    const auto headerSize = file.Get(0, 4), flags = file.Get(20, 4);
    if (headerSize != kHeaderSize || !flags || !file.Has(0, kHeaderSize) ||
        bytes.substr(4, 16) != kShellLinkClass) {
        return std::nullopt;
    }
    LinkFields link;
    link.iconIndex = static_cast<int>(*file.Get(56, 4));
    link.showCommand = static_cast<int>(*file.Get(60, 4));
    link.hotkey = static_cast<WORD>(*file.Get(64, 2));
    std::size_t at = kHeaderSize;
    if (*flags & kHasLinkTargetIdList) {
        const auto size = file.Get(at, 2);
        if (!size) return std::nullopt;
        at += 2 + *size;
    }
    if (*flags & kHasLinkInfo) {
        const auto size = file.Get(at, 4);
        if (!size || *size < 4) return std::nullopt;
        if (const auto target = LinkInfoTarget(file, at)) link.target = *target;
        at += *size;
    }
    WideString relativePath;
    const struct {
        DWORD flag;
        WideString* field;
    } strings[] = {{kHasName, &link.description},
                   {kHasRelativePath, &relativePath},
                   {kHasWorkingDir, &link.workingDirectory},
                   {kHasArguments, &link.arguments},
                   {kHasIconLocation, &link.iconLocation}};
    const bool unicode = *flags & kIsUnicode;
    for (const auto& string : strings) {
        if (!(*flags & string.flag)) continue;
        const auto count = file.Get(at, 2);
        const auto text = count ? file.Counted(at + 2, *count, unicode) : std::nullopt;
        if (!text) return std::nullopt;
        *string.field = *text;
        at += 2 + (unicode ? 2 : 1) * std::size_t{*count};
    }
    // A link without a local path may name its target relative to itself.
    if (link.target.empty()) link.target = relativePath;
    return link;
}

std::optional<std::string> ShellLinkFile(const LinkFields& link) {
    // The string data, in the format's order; an empty field is left out.
    const struct {
        const WideString& text;
        DWORD flag;
    } strings[] = {
        {link.description, kHasName},
        {link.workingDirectory, kHasWorkingDir},
        {link.arguments, kHasArguments},
        {link.iconLocation, kHasIconLocation},
    };
    DWORD flags = kIsUnicode;
    if (!link.target.empty()) flags |= kHasLinkInfo;
    std::string stringData;
    for (const auto& string : strings) {
        if (string.text.empty()) continue;
        if (string.text.size() > kMostStringUnits) return std::nullopt;
        flags |= string.flag;
        Put16(stringData, static_cast<std::uint16_t>(string.text.size()));
        PutUtf16(stringData, string.text);
    }

    std::string file;
    Put32(file, kHeaderSize);
    file.append(kShellLinkClass);
    Put32(file, flags);
    Put32(file, 0);            // file attributes
    file.append(3 * 8, '\0');  // creation, access and write times
    Put32(file, 0);            // file size
    Put32(file, static_cast<std::uint32_t>(link.iconIndex));
    Put32(file, static_cast<std::uint32_t>(link.showCommand));
    Put16(file, link.hotkey);
    file.append(2 + 4 + 4, '\0');  // reserved
    if (flags & kHasLinkInfo) file += LinkInfo(link.target);
    file += stringData;
    Put32(file, 0);  // the terminal block of the extra data
    return file;
}

}  // namespace Kestrow::Posix
