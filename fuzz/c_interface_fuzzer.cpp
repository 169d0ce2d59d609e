// Every function of the shared library's C interface over any UTF-16 input:
// each text argument is null or a block whose one sure NUL is its last unit
// (lone surrogates and NULs may come before it), so that a read past its end
// is AddressSanitizer's finding; every text answered is a block of its own.
//
// Nothing of the machine's is touched: drive C:, the temporary folder and the
// user's configuration, cache, state and home are folders of the target's
// own; a shortcut's link path is a name in a folder of drive C: (its
// separators made plain characters, so that it cannot leave that folder),
// which is emptied after each call. The transfer functions run with the
// service in the target's state folder and no worker to start (the worker
// named is a file that does not exist), so a job stays as AddFile and Resume
// left it, and is cancelled by its name; the state folder goes after every
// hundred jobs, so that they do not pile up.
#include <fuzzer/FuzzedDataProvider.h>
#include <kestrow/kestrow.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

using Kestrow::Fuzzing::Folder;
namespace fs = std::filesystem;

namespace {

// A text argument: null, or the units and a NUL in a block of exactly their
// size.
class Argument {
public:
    Argument(FuzzedDataProvider& data, const std::u16string& prefix = u"",
             bool plainSeparators = false) {
        if (data.ConsumeBool()) return;
        units_ = prefix;
        for (char16_t unit : Kestrow::Fuzzing::ConsumeUtf16(data, 128)) {
            if (plainSeparators && (unit == u'/' || unit == u'\\')) unit = u'_';
            units_ += unit;
        }
        // Now and then the text runs on past the bounds that the library
        // keeps (a path's 260 units, a job name's 256, a notify command
        // line's 4000), its last unit repeated.
        if (data.ConsumeIntegral<uint8_t>() >= 224) {
            const char16_t last = units_.empty() ? u'x' : units_.back();
            units_.resize(data.ConsumeIntegralInRange<std::size_t>(units_.size(), 9000), last);
        }
        block_.reset(new kestrow_char[units_.size() + 1]);
        std::copy(units_.begin(), units_.end(), block_.get());
        block_[units_.size()] = 0;
    }
    const kestrow_char* Get() const { return block_.get(); }
    // The text that the library reads: the units before the first NUL.
    std::u16string Text() const { return units_.substr(0, units_.find(u'\0')); }

private:
    std::u16string units_;
    std::unique_ptr<kestrow_char[]> block_;
};

// Takes a text answer: there is one (memory does not run out here), and it
// is released.
void Answered(kestrow_char* text) {
    KESTROW_FUZZ_CHECK(text != nullptr);
    kestrow_free_text(text);
}

const fs::path& Root() {
    static const fs::path root = fs::absolute(Folder());
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const fs::path links = Root() / "drive-c" / "links";
    static const bool prepared = [] {
        for (const char* folder : {"drive-c/links", "drive-c/vell/support", "temp", "config",
                                   "cache", "state", "data", "home"}) {
            fs::create_directories(Root() / folder);
        }
        fs::permissions(Root() / "temp", fs::perms::owner_all);
        // The library matches names without regard to case, as Windows does:
        // every spelling of the names set here goes, and so does every other
        // drive, SystemDrive (C: unset) and the runtime folder.
        const std::map<std::string, fs::path> settings = {
            {"KESTROW_DRIVE_C", Root() / "drive-c"},
            {"TEMP", Root() / "temp"},
            {"TMP", Root() / "temp"},
            {"XDG_CONFIG_HOME", Root() / "config"},
            {"XDG_CACHE_HOME", Root() / "cache"},
            {"XDG_STATE_HOME", Root() / "state"},
            {"XDG_DATA_HOME", Root() / "data"},
            {"HOME", Root() / "home"},
            {"KESTROW_TRANSFER_WORKER", Root() / "no-worker"},
        };
        std::vector<std::string> unset;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            std::string name(*variable, std::strcspn(*variable, "="));
            std::string upper = name;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (settings.count(upper) != 0 || upper.rfind("KESTROW_DRIVE_", 0) == 0 ||
                upper == "SYSTEMDRIVE" || upper == "XDG_RUNTIME_DIR") {
                unset.push_back(name);
            }
        }
        for (const std::string& name : unset) unsetenv(name.c_str());
        for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
        // The country list prints its table, which is not the fuzzer's output.
        const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
        return nothing >= 0 && dup2(nothing, STDOUT_FILENO) >= 0 && close(nothing) == 0;
    }();
    KESTROW_FUZZ_CHECK(prepared);
    FuzzedDataProvider data(bytes, size);

    switch (data.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            const Argument country(data);
            static const int32_t kAppIds[] = {0, 310, 311, 312, 313, 314, -1};
            const int32_t appId = data.ConsumeBool() ? data.PickValueInArray(kAppIds)
                                                     : data.ConsumeIntegral<int32_t>();
            Answered(kestrow_get_system_info(country.Get(), appId));
            break;
        }
        case 1: {
            (void)kestrow_get_os_value();
            Answered(kestrow_get_two_letter_country_code());
            const int32_t admin = kestrow_is_user_in_admin_group();
            KESTROW_FUZZ_CHECK(admin == 0 || admin == 1);
            break;
        }
        case 2:
            Answered(kestrow_get_country_list());
            break;
        case 3: {
            const Argument target(data), description(data), folder(data), icon(data),
                arguments(data);
            const std::u16string folderOfLinks = u"C:\\links\\";
            const Argument link(data, folderOfLinks, true);
            kestrow_create_desktop_shortcut(target.Get(), link.Get(), description.Get(),
                                            folder.Get(), icon.Get(), arguments.Get());
            // A save leaves the link alone, under the name given, or nothing.
            const std::u16string path = link.Text();
            const auto name = path.size() > folderOfLinks.size()
                                  ? Kestrow::Fuzzing::Utf8(path.substr(folderOfLinks.size()))
                                  : std::nullopt;
            for (const auto& entry : fs::directory_iterator(links)) {
                KESTROW_FUZZ_CHECK(name && entry.path().filename() == *name);
                fs::remove(entry.path());
            }
            break;
        }
        case 4: {
            const Argument url(data), local(data), program(data), name(data), parameter(data);
            kestrow_start_bits_job(url.Get(), local.Get(), program.Get(), name.Get(),
                                   parameter.Get());
            kestrow_clean_bits_job(name.Get());
            static int jobs = 0;
            if (++jobs % 100 == 0) fs::remove_all(Root() / "state" / "kestrow");
            break;
        }
        default: {
            const Argument name(data);
            kestrow_clean_bits_job(name.Get());
            kestrow_free_text(nullptr);
            break;
        }
    }
    return 0;
}
