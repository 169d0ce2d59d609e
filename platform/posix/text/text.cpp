// Conversion between narrow text and UTF-16. The narrow side is the code set
// of the calling thread's C locale (a test may name another, see
// simulation.h), or a code page named by number. UTF-8 is converted here, by
// the rules Windows follows; every other code set through iconv.
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/posix/simulation.h"
#include "platform/posix/text/text.h"

namespace Kestrow::Simulation {
namespace {
std::optional<std::string> codeSet;
}

void SetCodeSet(const std::string& name) { codeSet = name; }

void ResetCodeSet() { codeSet.reset(); }

}  // namespace Kestrow::Simulation

namespace Kestrow::Win32 {

namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf16 = "UTF-16BE";
#endif

using Posix::kReplacement;

std::string LocaleCodeset() {
    if (Simulation::codeSet) return *Simulation::codeSet;
    const std::string codeset = nl_langinfo(CODESET);
    // The plain C locale holds only ASCII; Linux text is UTF-8.
    if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset.empty()) return "UTF-8";
    return codeset;
}

std::string CodesetOf(UINT codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_OEMCP:
        case CP_THREAD_ACP:
            return LocaleCodeset();
        case CP_UTF8:
            return "UTF-8";
        case 28591:
            return "ISO-8859-1";
        case 28605:
            return "ISO-8859-15";
        default:
            return "CP" + std::to_string(codePage);
    }
}

bool IsUtf8(const std::string& codeset) { return codeset == "UTF-8" || codeset == "utf8"; }

// Whether the code page is UTF-8, told without building its name: the
// question every conversion asks first.
bool IsUtf8Page(UINT codePage) {
    if (codePage == CP_UTF8) return true;
    if (codePage != CP_ACP && codePage != CP_OEMCP && codePage != CP_THREAD_ACP) return false;
    if (Simulation::codeSet) return IsUtf8(*Simulation::codeSet);
    const char* name = nl_langinfo(CODESET);
    return *name == '\0' || std::strcmp(name, "UTF-8") == 0 ||
           std::strcmp(name, "ANSI_X3.4-1968") == 0 || std::strcmp(name, "ASCII") == 0;
}

// UTF-8 as UTF-16. An ill-formed sequence becomes one U+FFFD for each of its
// maximal parts that could begin a character (as Unicode recommends and
// Windows does), or fails the conversion when strict.
bool DecodeUtf8(const unsigned char* text, std::size_t length, bool strict, std::u16string& out) {
    for (std::size_t i = 0; i < length;) {
        const unsigned char lead = text[i];
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // The sequence's length and the range of its second byte.
        int size = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            size = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong forms
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            size = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
        }
        char32_t code = size == 2 ? lead & 0x1F : size == 3 ? lead & 0x0F : lead & 0x07;
        int taken = 1;
        for (; size > 0 && taken < size && i + taken < length; ++taken) {
            const unsigned char next = text[i + taken];
            if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
            code = (code << 6) | (next & 0x3F);
        }
        if (size == 0 || taken < size) {
            if (strict) return false;
            out += kReplacement;
            i += static_cast<std::size_t>(taken);
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += static_cast<std::size_t>(size);
    }
    return true;
}

// One converter per direction and codeset, kept for the thread's lifetime.
struct Converters {
    std::map<std::pair<std::string, std::string>, iconv_t> open;
    ~Converters() {
        for (const auto& entry : open) {
            if (entry.second != iconv_t(-1)) iconv_close(entry.second);
        }
    }
};

iconv_t Converter(const std::string& to, const std::string& from) {
    thread_local Converters converters;
    auto [entry, added] = converters.open.try_emplace({to, from}, iconv_t(-1));
    if (added) entry->second = iconv_open(to.c_str(), from.c_str());
    if (entry->second != iconv_t(-1)) iconv(entry->second, nullptr, nullptr, nullptr, nullptr);
    return entry->second;
}

bool IsKnown(const std::string& codeset) {
    return IsUtf8(codeset) || Converter(kUtf16, codeset) != iconv_t(-1);
}

// Whether the converter, given alone the few bytes that end at end (from
// from on), takes them all and then reports them invalid. A converter that
// does has stepped over an invalid sequence before it reported it (glibc's
// UHC decoder does, for some undefined pairs), where it should have stopped
// at its start.
bool SteppedOver(iconv_t converter, const char* from, const char* end) {
    constexpr std::size_t kLongestSequence = 4;
    const std::size_t most = std::min<std::size_t>(kLongestSequence, end - from);
    for (std::size_t size = 1; size <= most; ++size) {
        auto* in = const_cast<char*>(end - size);
        std::size_t left = size;
        char converted[4 * kLongestSequence];
        char* out = converted;
        std::size_t room = sizeof converted;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &in, &left, &out, &room) == static_cast<std::size_t>(-1) &&
            errno == EILSEQ && left == 0) {
            return true;
        }
    }
    return false;
}

// Converts input, calling onInvalid(position) for a sequence that cannot be
// converted; it answers how many input bytes to skip, or 0 to give up. A
// sequence that the converter has already stepped over is not skipped again.
template <typename OnInvalid>
bool Convert(iconv_t converter, const char* input, std::size_t inputBytes, std::string& output,
             OnInvalid onInvalid) {
    char chunk[1024];
    auto* in = const_cast<char*>(input);
    std::size_t left = inputBytes;
    const char* resumed = input;  // where the converter last started afresh
    while (left > 0) {
        char* out = chunk;
        std::size_t room = sizeof chunk;
        const std::size_t result = iconv(converter, &in, &left, &out, &room);
        output.append(chunk, static_cast<std::size_t>(out - chunk));
        if (result != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        const std::size_t skip = onInvalid(static_cast<std::size_t>(in - input), output);
        if (skip == 0) return false;
        if (!SteppedOver(converter, resumed, in)) {
            skip > left ? (in += left, left = 0) : (in += skip, left -= skip);
        }
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        resumed = in;
    }
    // A converter that keeps a state ends by going back to its first one:
    // UTF-7 writes its last bits, ISO-2022 its shift back to ASCII.
    char* out = chunk;
    std::size_t room = sizeof chunk;
    iconv(converter, nullptr, nullptr, &out, &room);
    output.append(chunk, static_cast<std::size_t>(out - chunk));
    return true;
}

// The narrow text of another code set as UTF-16, or nothing when strict and a
// byte cannot be read.
std::optional<std::u16string> DecodeOther(const std::string& codeset, const char* text,
                                          std::size_t length, bool strict) {
    std::string utf16;
    const bool converted = Convert(
        Converter(kUtf16, codeset), text, length, utf16, [&](std::size_t, std::string& output) {
            if (strict) return std::size_t{0};
            output.append(reinterpret_cast<const char*>(&kReplacement), sizeof kReplacement);
            return std::size_t{1};
        });
    if (!converted) return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(utf16.data()),
                          utf16.size() / sizeof(char16_t));
}

bool IsAscii(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

bool IsAscii(std::basic_string_view<WCHAR> text) {
    return std::all_of(text.begin(), text.end(), [](WCHAR unit) { return unit < 0x80; });
}

// The answer of a conversion whose result is count units: the count when
// room is 0 (a question of size), else the units copied out, or 0 when they
// do not fit.
template <typename From, typename To>
int Answered(const From* result, std::size_t count, To* out, int room) {
    if (room == 0) return static_cast<int>(count);
    if (count > static_cast<std::size_t>(room)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(result, result + count, out);
    return static_cast<int>(count);
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide,
                        int wideUnits) {
    if (text == nullptr || bytes == 0 || wideUnits < 0 || (wideUnits > 0 && wide == nullptr) ||
        (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0) {
        SetLastError(flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS) ? ERROR_INVALID_FLAGS
                                                                      : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t length = bytes < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(bytes);
    const bool utf8 = IsUtf8Page(codePage);
    // ASCII is the same in UTF-16, unit for byte: the common case, copied as it is.
    if (utf8 && IsAscii(text, length)) return Answered(text, length, wide, wideUnits);
    const std::string codeset = utf8 ? "UTF-8" : CodesetOf(codePage);
    if (!utf8 && !IsKnown(codeset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    // Text given with -1 is converted up to its NUL, and the answer ends with
    // a NUL of its own, as on Windows: in a code set that keeps a state, such
    // as UTF-7, the NUL byte need not read as a NUL.
    const std::size_t converted = bytes < 0 ? length - 1 : length;
    std::optional<std::u16string> utf16;
    if (utf8) {
        utf16.emplace();
        if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(text), converted, strict, *utf16)) {
            utf16.reset();
        }
    } else {
        utf16 = DecodeOther(codeset, text, converted, strict);
    }
    if (!utf16) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (bytes < 0) utf16->push_back(u'\0');
    return Answered(utf16->data(), utf16->size(), wide, wideUnits);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideUnits, LPSTR text, int bytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (wide == nullptr || wideUnits == 0 || bytes < 0 || (bytes > 0 && text == nullptr) ||
        (codePage == CP_UTF8 && (defaultChar != nullptr || usedDefaultChar != nullptr))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::size_t units =
        wideUnits < 0 ? Posix::Utf16Length(wide) + 1 : static_cast<std::size_t>(wideUnits);
    const bool utf8 = IsUtf8Page(codePage);
    // ASCII is the same in UTF-8, byte for unit: the common case, copied as it is.
    if (utf8 && IsAscii(std::basic_string_view<WCHAR>(wide, units))) {
        if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
        return Answered(wide, units, text, bytes);
    }
    const std::string codeset = utf8 ? "UTF-8" : CodesetOf(codePage);
    if (!utf8 && !IsKnown(codeset)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Text given with -1 is converted up to its NUL, and the answer ends with
    // a NUL byte of its own, as on Windows: a code set that keeps a state,
    // such as UTF-7, would write the NUL as part of its encoded text.
    const std::size_t converted = wideUnits < 0 ? units - 1 : units;
    std::string narrow;
    bool usedDefault = false;
    if (utf8) {
        Posix::EncodeUtf8(wide, converted, [&](char byte) { narrow += byte; });
    } else {
        // What the code page cannot hold becomes its default character.
        const std::string replacement = defaultChar ? std::string(1, *defaultChar) : "?";
        Convert(Converter(codeset, kUtf16), reinterpret_cast<const char*>(wide),
                converted * sizeof(WCHAR), narrow, [&](std::size_t position, std::string& output) {
                    const std::size_t unit = position / sizeof(WCHAR);
                    const bool pair = unit + 1 < converted && Posix::IsHighSurrogate(wide[unit]) &&
                                      Posix::IsLowSurrogate(wide[unit + 1]);
                    output += replacement;
                    usedDefault = true;
                    return (pair ? 2 : 1) * sizeof(WCHAR);
                });
    }
    if (wideUnits < 0) narrow += '\0';
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault;
    return Answered(narrow.data(), narrow.size(), text, bytes);
}

BOOL GetCPInfo(UINT codePage, LPCPINFO info) {
    const bool utf8 = IsUtf8Page(codePage);
    if (info == nullptr || (!utf8 && !IsKnown(CodesetOf(codePage)))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(info, 0, sizeof *info);
    // The code sets here are single bytes, or UTF-8 with its four.
    info->MaxCharSize = utf8 ? 4 : 1;
    info->DefaultChar[0] = '?';
    return TRUE;
}

UINT GetACP() {
    const std::string codeset = LocaleCodeset();
    if (codeset == "ISO-8859-1") return 28591;
    if (codeset == "ISO-8859-15") return 28605;
    if (codeset.rfind("CP", 0) == 0)
        return static_cast<UINT>(std::strtoul(codeset.c_str() + 2, nullptr, 10));
    return CP_UTF8;
}

}  // namespace Kestrow::Win32

namespace Kestrow::Posix {

std::string AnsiCodeSet() { return Win32::LocaleCodeset(); }

namespace {

// Eight UTF-16 units, which the compiler loads and compares as one.
typedef std::uint16_t UnitBlock __attribute__((vector_size(16), may_alias));
typedef std::uint64_t UnitBlockHalves __attribute__((vector_size(16)));

}  // namespace

// Eight units a turn, in blocks aligned to their size: many of the texts
// measured here are documents of thousands of units. A block may hold
// units past the NUL, but it never straddles two pages, so reading it cannot
// fault. The address and thread sanitizers cannot know that (the units past
// the NUL may be another block's, freed or being written), so they leave
// these reads be.
__attribute__((no_sanitize_address, no_sanitize_thread)) std::size_t Utf16Length(
    const WCHAR* text) {
    const WCHAR* unit = text;
    for (; reinterpret_cast<std::uintptr_t>(unit) % sizeof(UnitBlock) != 0; ++unit) {
        if (*unit == 0) return static_cast<std::size_t>(unit - text);
    }
    for (;; unit += sizeof(UnitBlock) / sizeof(WCHAR)) {
        const auto nuls = reinterpret_cast<UnitBlockHalves>(
            *reinterpret_cast<const UnitBlock*>(unit) == UnitBlock{});
        if ((nuls[0] | nuls[1]) != 0) break;
    }
    while (*unit != 0) ++unit;
    return static_cast<std::size_t>(unit - text);
}

using Win32::IsAscii;

std::string AnsiText(std::basic_string_view<WCHAR> text) {
    // ASCII is the same in every code page, and most text is nothing else.
    if (IsAscii(text)) return std::string(text.begin(), text.end());
    const int units = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), units, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

WideString WideText(std::string_view text, UINT codePage) {
    if (text.empty()) return {};
    const int bytes = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(codePage, 0, text.data(), bytes, nullptr, 0);
    if (units <= 0) return {};
    WideString wide(static_cast<std::size_t>(units), u'\0');
    MultiByteToWideChar(codePage, 0, text.data(), bytes, wide.data(), units);
    return wide;
}

std::optional<std::string> ExactAnsiText(std::basic_string_view<WCHAR> text) {
    if (IsAscii(text)) return std::string(text.begin(), text.end());
    std::string narrow = AnsiText(text);
    // The text is exact when it reads back as it was: a default character or
    // the replacement of a lone surrogate does not.
    const int bytes = static_cast<int>(narrow.size());
    const int units = bytes > 0 ? MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(),
                                                      bytes, nullptr, 0)
                                : 0;
    if (units <= 0 || static_cast<std::size_t>(units) != text.size()) return std::nullopt;
    std::basic_string<WCHAR> back(static_cast<std::size_t>(units), u'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, narrow.data(), bytes, back.data(), units);
    if (back != text) return std::nullopt;
    return narrow;
}

std::optional<std::string> ExactUtf8Text(std::basic_string_view<WCHAR> text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            return std::nullopt;
        }
    }
    std::string utf8;
    utf8.reserve(text.size());
    EncodeUtf8(text.data(), text.size(), [&](char byte) { utf8 += byte; });
    return utf8;
}

}  // namespace Kestrow::Posix
