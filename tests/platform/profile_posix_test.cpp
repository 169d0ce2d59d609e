// The POSIX private-profile engine: Windows' answers where Wine's are not
// Windows' (a write keeps every other byte of the file, lists end in two
// NULs), and what it does to stay safe on a POSIX system: it never reads a
// file stale, never blocks on or reads without end from a special file,
// never leaves a cut file behind, and keeps no large file in memory.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/simulation.h"

// Allocations of this many bytes or more fail while it is not zero, so that
// a test can run the engine out of memory.
static std::atomic<std::size_t> failingAllocations{0};

void* operator new(std::size_t size) {
    const std::size_t limit = failingAllocations.load();
    if (limit != 0 && size >= limit) throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
// Out of line, so that the compiler never sees free() meet operator new.
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace Kestrow {
namespace {

constexpr long long kSecond = 1'000'000'000;

std::string Path(const std::string& name) { return std::string(KESTROW_TEST_FOLDER) + "/" + name; }

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Get(const std::string& path) {
    std::ostringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    return bytes.str();
}

// A fresh folder of the scratch folder.
std::string Folder(const std::string& name) {
    const std::string folder = Path(name);
    std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
    return folder;
}

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(directory);
    }
    return names;
}

// Latin-1 text as UTF-16 bytes, little-endian unless asked otherwise.
std::string Utf16(const std::string& latin1, bool bigEndian = false) {
    std::string units;
    for (const char c : latin1) units += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return units;
}

// What a read answers: the count, and every byte of the buffer, which starts
// filled with '#'.
struct Answer {
    DWORD count;
    std::string buffer;
    bool operator==(const Answer& other) const {
        return count == other.count && buffer == other.buffer;
    }
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    out << answer.count << " '";
    for (const char c : answer.buffer) {
        if (c == '\0') {
            out << "\\0";
        } else {
            out << c;
        }
    }
    return out << "'";
}

Answer Read(const std::string& file, const char* section, const char* key, DWORD size = 16,
            const char* fallback = "dflt") {
    Answer answer{0, std::string(size, '#')};
    answer.count =
        GetPrivateProfileStringA(section, key, fallback, answer.buffer.data(), size, file.c_str());
    return answer;
}

std::string Value(const std::string& file, const char* section, const char* key) {
    char value[256];
    GetPrivateProfileStringA(section, key, "", value, sizeof value, file.c_str());
    return value;
}

// The cache's clock and view of file times, for one test.
class CacheClock {
public:
    CacheClock(long long tick, long long ahead) { Simulation::SetProfileCacheClock(tick, ahead); }
    ~CacheClock() { Simulation::SetProfileCacheClock(0, 0); }
};

// Disk space for the engine's writes, for one test.
class WriteSpace {
public:
    explicit WriteSpace(std::size_t bytes) { Simulation::SetProfileWriteSpace(bytes); }
    ~WriteSpace() { Simulation::SetProfileWriteSpace(std::nullopt); }
};

// A file system mounted on a folder of the scratch folder for one test, which
// only root may do; Why() says why there is none.
class Mount {
public:
    Mount(const std::string& name, const std::string& make, const std::string& options)
        : folder_(Path(name)) {
        std::system(("umount '" + folder_ + "' 2>/dev/null").c_str());
        Folder(name);
        if (geteuid() != 0) {
            why_ = "only root can mount a file system";
            return;
        }
        const std::string command = make + "mount " + options + " '" + folder_ + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            why_ = "cannot mount: " + command;
            return;
        }
        mounted_ = true;
    }
    ~Mount() {
        if (mounted_) std::system(("umount '" + folder_ + "'").c_str());
    }
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    std::string File(const std::string& name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
    std::string why_;
    bool mounted_ = false;
};

TEST(PosixProfile, AWriteKeepsTheRestOfTheFileAsItWas) {
    struct Case {
        const char* name;
        std::optional<std::string> before;  // nothing: no file
        const char* section;
        const char* key;
        const char* value;
        std::string after;
    };
    const Case cases[] = {
        {"replace", "; note\r\n[A]\r\n  k = old  \r\nother = 1\n[B]\rx=y", "A", "k", "new",
         "; note\r\n[A]\r\nk=new\r\nother = 1\n[B]\rx=y"},
        {"add a key after the last one", "[A]\r\nk=1\r\n\r\n[B]\r\n", "a", "j", "2",
         "[A]\r\nk=1\r\nj=2\r\n\r\n[B]\r\n"},
        {"add a key to a last line without a break", "[A]\nk=1", "A", "j", "2",
         "[A]\nk=1\r\nj=2\r\n"},
        {"add a section", "[A]\nk=1", "New", "k", "v", "[A]\nk=1\r\n[New]\r\nk=v\r\n"},
        {"delete a key", "[A]\r\nk=1\r\nj=2\r\n", "A", "k", nullptr, "[A]\r\nj=2\r\n"},
        {"delete a section", "[A]\r\nk=1\r\n[B]\r\nj=2\r\n", "A", nullptr, nullptr,
         "[B]\r\nj=2\r\n"},
        {"names with blanks", "[A]\r\nk=1\r\n", " a ", " k ", "2", "[A]\r\nk=2\r\n"},
        {"keep a byte-order mark", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "2",
         "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
        {"keep NULs before the first section", std::string("a\0b\r\n[A]\r\nk=1\r\n", 15), "A", "k",
         "2", std::string("a\0b\r\n[A]\r\nk=2\r\n", 15)},
        {"a new file", std::nullopt, "App", "key", "", "[App]\r\nkey=\r\n"},
        {"delete from a new file", std::nullopt, "App", "key", nullptr, ""},
        {"a UTF-16 file stays UTF-16", "\xFF\xFE" + Utf16("[A]\r\nk=1\r\n"), "A", "k", "\xC3\xA9",
         "\xFF\xFE" + Utf16("[A]\r\nk=\xE9\r\n")},
        {"big-endian UTF-16", "\xFE\xFF" + Utf16("[A]", true), "A", "k", "v",
         "\xFE\xFF" + Utf16("[A]\r\nk=v\r\n", true)},
    };
    for (const auto& c : cases) {
        const std::string file = Path("keep.ini");
        std::remove(file.c_str());
        if (c.before) Put(file, *c.before);
        EXPECT_TRUE(WritePrivateProfileStringA(c.section, c.key, c.value, file.c_str())) << c.name;
        EXPECT_EQ(Get(file), c.after) << c.name;
    }
}

TEST(PosixProfile, ARewriteKeepsTheFilesMode) {
    const std::string file = Path("mode.ini");
    Put(file, "[A]\r\nk=1\r\n");
    chmod(file.c_str(), 0640);
    ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "2", file.c_str()));
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(PosixProfile, AQuotedValueThatJustFitsIsWhole) {
    const std::string file = Path("quoted.ini");
    Put(file, "[Q]\r\nk=\"quoted value\"\r\n");
    char buffer[13];
    EXPECT_EQ(GetPrivateProfileStringA("Q", "k", "", buffer, sizeof buffer, file.c_str()), 12u);
    EXPECT_STREQ(buffer, "quoted value");
}

TEST(PosixProfile, AValueCutToTheBufferNeverSplitsACharacter) {
    // Under UTF-8 (the plain C locale's code set here), é is two bytes: the
    // 64-byte buffers of the identity record hold 62 x and not half of it.
    const std::string file = Path("cut.ini");
    Put(file, "[A]\r\nk=" + std::string(62, 'x') + "\xC3\xA9\r\nj=" + std::string(61, 'x') +
                  "\xE2\x82\xAC\r\n");
    char buffer[64];
    EXPECT_EQ(GetPrivateProfileStringA("A", "k", "", buffer, sizeof buffer, file.c_str()), 62u);
    EXPECT_EQ(std::string(buffer), std::string(62, 'x'));
    EXPECT_EQ(GetPrivateProfileStringA("A", "j", "", buffer, sizeof buffer, file.c_str()), 61u);
    char whole[66];
    EXPECT_EQ(GetPrivateProfileStringA("A", "k", "", whole, sizeof whole, file.c_str()), 64u);
}

TEST(PosixProfile, ListsOfNamesAreCutAsWindowsCutsThem) {
    const std::string file = Path("names.ini");
    Put(file, "[A]\r\nk=1\r\nlonely\r\n;comment=2\r\nj=3\r\n[B]\r\n[C]\r\n");
    const std::string missing = Path("no-such-names.ini");
    std::remove(missing.c_str());
    using namespace std::string_literals;
    struct Case {
        const std::string* file;
        const char* section;
        DWORD size;
        Answer answer;
    };
    const Case cases[] = {
        {&file, nullptr, 8, {6, "A\0B\0C\0\0#"s}},
        {&file, nullptr, 7, {5, "A\0B\0C\0\0"s}},  // just fits: cut all the same
        {&file, nullptr, 6, {4, "A\0B\0\0\0"s}},
        {&file, nullptr, 2, {0, "\0\0"s}},
        {&file, nullptr, 1, {0, "\0"s}},
        {&file, "a", 6, {4, "k\0j\0\0#"s}},  // no line without '=', no comment
        {&file, "A", 5, {3, "k\0j\0\0"s}},
        {&file, "A", 4, {2, "k\0\0\0"s}},
        {&file, "A", 2, {0, "\0\0"s}},
        {&file, "B", 6, {4, "dflt\0#"s}},  // no keys: the default
        {&file, " A", 6, {4, "dflt\0#"s}},
        {&missing, nullptr, 4, {0, "\0###"s}},
        {&missing, "A", 6, {4, "dflt\0#"s}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(*c.file, c.section, nullptr, c.size), c.answer)
            << (c.section ? c.section : "(sections)") << " " << c.size;
    }
}

TEST(PosixProfile, UTF16FilesAreReadInTheAnsiCodePage) {
    // U+00E9 and U+1F600 (a surrogate pair); the C locale reads as UTF-8.
    const std::string file = Path("utf16.ini");
    Put(file, "\xFF\xFE" + Utf16("[A]\r\nk=") + "\xE9" + std::string(1, '\0') +
                  std::string("\x3D\xD8\x00\xDE", 4) + Utf16("\r\n"));
    EXPECT_EQ(Value(file, "A", "k"), "\xC3\xA9\xF0\x9F\x98\x80");
    const std::string bigEndian = Path("utf16be.ini");
    Put(bigEndian, "\xFE\xFF" + Utf16("[A]\nk=\xE9", true));
    EXPECT_EQ(Value(bigEndian, "a", "K"), "\xC3\xA9");
}

// Rewrites a file many times with values of the same size, each read back at
// once; answers how many reads gave an earlier value.
int StaleReads(const std::string& file) {
    int stale = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string value = i % 2 ? "one" : "two";
        Put(file, "[A]\r\nk=" + value + "\r\n");
        stale += Value(file, "A", "k") != value;
    }
    return stale;
}

TEST(PosixProfile, AFileRewrittenWithTheSameSizeIsNeverReadStale) {
    // On a file system whose times tick once a second, as ext2's do.
    const CacheClock clock(kSecond, 0);
    EXPECT_EQ(StaleReads(Path("rewritten.ini")), 0);
}

TEST(PosixProfile, OnAFileSystemWithCoarseTimesAFileIsNeverReadStale) {
    const std::string image = Path("coarse.img");
    // 128-byte inodes keep times in whole seconds.
    const Mount ext2("coarse",
                     "truncate -s 4M '" + image + "' && mkfs.ext2 -q -F -I 128 '" + image +
                         "' >/dev/null 2>&1 && ",
                     "-o loop '" + image + "'");
    if (!ext2.Mounted()) GTEST_SKIP() << "no ext2 file system: " << ext2.Why();
    EXPECT_EQ(StaleReads(ext2.File("rewritten.ini")), 0);
}

TEST(PosixProfile, AKeptFileAnswersAsAFreshOne) {
    // With the clock ahead, every file has settled and is kept once read; the
    // second read of each case comes from the cache.
    const CacheClock clock(0, 60 * kSecond);
    const std::string file = Path("kept.ini");
    Put(file,
        "top=0\r\n[A]\r\nk=1\r\nk=2\r\nlonely\r\nq=\"quoted\"\r\n[B]\r\nk=b\r\n[a]\r\nj=3\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"A", "k", "1"},      {" a ", "K", "1"},  {"A", "j", "dflt"},
        {"B", "k", "b"},      {"", "top", "0"},   {"A", "lonely", "dflt"},
        {"A", "q", "quoted"}, {"C", "k", "dflt"}, {"A", "", "dflt"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            char value[16];
            GetPrivateProfileStringA(c.section, c.key, "dflt", value, sizeof value, file.c_str());
            EXPECT_STREQ(value, c.value) << "[" << c.section << "] " << c.key << ", read " << round;
        }
    }
    Put(file, "[A]\r\nk=changed\r\n");
    EXPECT_EQ(Value(file, "A", "k"), "changed");
    ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "written", file.c_str()));
    EXPECT_EQ(Value(file, "A", "k"), "written");
}

TEST(PosixProfile, SpecialFilesCountAsMissingAndNeverBlock) {
    const std::string folder = Folder("special");
    const std::string fifo = folder + "/fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder + "/zero.ini";
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    const std::string null = folder + "/null.ini";
    ASSERT_EQ(symlink("/dev/null", null.c_str()), 0);
    alarm(30);  // a read that blocks ends the test
    for (const auto& file : {fifo, zero, null, folder}) {
        EXPECT_EQ(Read(file, "A", "k"), (Answer{4, std::string("dflt\0###########", 16)})) << file;
        EXPECT_EQ(Read(file, nullptr, nullptr, 4), (Answer{0, std::string("\0###", 4)})) << file;
        EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "v", file.c_str())) << file;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << file;
    }
    alarm(0);
    struct stat status;
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    ASSERT_EQ(lstat(zero.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST(PosixProfile, AWriteNeverGoesThroughALink) {
    const std::string folder = Folder("linked");
    const std::string target = folder + "/target.ini";
    Put(target, "[A]\r\nk=1\r\n");
    const std::string link = folder + "/link.ini";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(Value(link, "A", "k"), "1");  // a read may follow it
    EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "2", link.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Get(target), "[A]\r\nk=1\r\n");
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST(PosixProfile, OnlyTheFirst32MiBOfAFileAreRead) {
    const std::string file = Path("long.ini");
    Put(file, "[A]\r\nfirst=1\r\n");
    // Holes of NULs (blank lines) up to the sections near and past the limit.
    const auto putAt = [&](off_t offset, const std::string& text) {
        std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(offset);
        out << text;
    };
    putAt((32 << 20) - 16, "\r\n[B]\r\nk=2\r\n");
    putAt((32 << 20) + 16, "\r\n[C]\r\nk=3\r\n");
    EXPECT_EQ(Value(file, "A", "first"), "1");
    EXPECT_EQ(Value(file, "B", "k"), "2");
    EXPECT_EQ(Value(file, "C", "k"), "");
    // A write could not keep what lies past the limit, so it leaves the file.
    EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "v", file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));
    EXPECT_EQ(Value(file, "C", "k"), "");
    std::remove(file.c_str());
}

TEST(PosixProfile, AStreamedFileReadsAsAKeptOne) {
    // Over the size that is kept, so that it is read a piece at a time: lines
    // longer than a piece, and sections on both sides of piece boundaries.
    const std::string file = Path("streamed.ini");
    std::string text = "[A]\r\nk=1\r\n; " + std::string(300 << 10, 'x') + "\r\n[B]\r\nk=2\r\n";
    for (int line = 0; text.size() < (3 << 20); ++line) {
        text += "key" + std::to_string(line) + "=" + std::string(line % 97, 'v') + "\r\n";
    }
    text += "[C]\r\nk=" + std::string(200 << 10, 'y') + "\r\n[D]\nk=4";
    Put(file, text);
    EXPECT_EQ(Value(file, "A", "k"), "1");
    EXPECT_EQ(Value(file, "B", "k"), "2");
    EXPECT_EQ(Value(file, "B", "key4000"), std::string(4000 % 97, 'v'));
    EXPECT_EQ(Value(file, "C", "k"), std::string(255, 'y'));  // cut to the buffer
    EXPECT_EQ(Value(file, "D", "k"), "4");
    std::remove(file.c_str());
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

TEST(PosixProfile, LargeFilesAreNotKeptInMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory on purpose";
#endif
    const CacheClock clock(0, 60 * kSecond);  // every file has settled
    const std::vector<std::pair<std::string, off_t>> files = {{Path("large-100.ini"), 100 << 20},
                                                              {Path("large-20.ini"), 20 << 20}};
    for (const auto& [file, size] : files) {
        Put(file, "[A]\r\nk=v\r\n");
        ASSERT_EQ(truncate(file.c_str(), size), 0);  // the rest a hole
    }
    const long before = ResidentKiB();
    for (int round = 0; round < 3; ++round) {
        for (const auto& [file, size] : files) EXPECT_EQ(Value(file, "A", "k"), "v");
    }
    EXPECT_LT(ResidentKiB() - before, 8 * 1024);
    for (const auto& [file, size] : files) std::remove(file.c_str());
}

TEST(PosixProfile, RunningOutOfMemoryAnswersAsForAFileThatCannotBeRead) {
    const std::string file = Path("memory.ini");
    const std::string text = "[A]\r\nk=v\r\n" + std::string(4 << 20, ' ');
    Put(file, text);
    failingAllocations = 64 << 10;
    Answer value{}, sections{};
    BOOL written = TRUE;
    EXPECT_NO_THROW(value = Read(file, "A", "k"));
    EXPECT_NO_THROW(sections = Read(file, nullptr, nullptr, 4));
    EXPECT_NO_THROW(written = WritePrivateProfileStringA("A", "k", "w", file.c_str()));
    const DWORD error = GetLastError();
    failingAllocations = 0;
    EXPECT_EQ(value, (Answer{4, std::string("dflt\0###########", 16)}));
    EXPECT_EQ(sections, (Answer{0, std::string("\0###", 4)}));
    EXPECT_FALSE(written);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(Get(file), text);
    EXPECT_EQ(Value(file, "A", "k"), "v");
}

TEST(PosixProfile, AWriteThatRunsOutOfDiskLeavesTheOldFileAsItWas) {
    const std::string folder = Folder("full");
    const std::string file = folder + "/vellsysdrv.dat";
    const std::string before = "[Other]\r\nkept=1\r\n[VELLSYSDRV]\r\nBFirst=\r\n[Last]\r\nx=y\r\n";
    for (const std::size_t space : {std::size_t{0}, std::size_t{12}, before.size()}) {
        Put(file, before);
        const WriteSpace disk(space);
        EXPECT_FALSE(WritePrivateProfileStringA("VELLSYSDRV", "BFirst", "12-20-2026 08:08:23 UTC",
                                                file.c_str()))
            << space;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL)) << space;
        EXPECT_EQ(Get(file), before) << space;
        EXPECT_EQ(FilesIn(folder), std::set<std::string>{"vellsysdrv.dat"}) << space;
    }
}

TEST(PosixProfile, AFullFileSystemLeavesTheOldFileAsItWas) {
    const Mount tmpfs("small-disk", "", "-t tmpfs -o size=64k tmpfs");
    if (!tmpfs.Mounted()) GTEST_SKIP() << "no small file system: " << tmpfs.Why();
    const std::string file = tmpfs.File("vellsysdrv.dat");
    const std::string before =
        "[Other]\r\n" + std::string(20000, 'k') + "=1\r\n[VELLSYSDRV]\r\nBFirst=\r\n";
    Put(file, before);
    // Fill the rest of the disk, then make room for less than a new copy.
    std::system(("cat /dev/zero > '" + tmpfs.File("filler") + "' 2>/dev/null").c_str());
    std::system(("truncate -s -12k '" + tmpfs.File("filler") + "'").c_str());
    EXPECT_FALSE(WritePrivateProfileStringA("VELLSYSDRV", "BFirst", "12-20-2026 08:08:23 UTC",
                                            file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_TRUE(Get(file) == before) << "the record was changed";
}

TEST(PosixProfile, WritersOfOneFileTakeTurns) {
    // Each process writes keys of its own; none may be lost.
    const std::string file = Path("shared.ini");
    Put(file, "[Keys]\r\n");
    constexpr int kWriters = 4, kKeys = 25;
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool written = true;
            for (int key = 0; key < kKeys; ++key) {
                const std::string name = std::to_string(writer) + "-" + std::to_string(key);
                written =
                    WritePrivateProfileStringA("Keys", name.c_str(), "x", file.c_str()) && written;
            }
            _exit(written ? 0 : 1);
        }
        writers.push_back(child);
    }
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int lost = 0;
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int key = 0; key < kKeys; ++key) {
            const std::string name = std::to_string(writer) + "-" + std::to_string(key);
            lost += Value(file, "Keys", name.c_str()) != "x";
        }
    }
    EXPECT_EQ(lost, 0);
}

TEST(PosixProfile, AFlushWithEverythingNullSucceeds) {
    // Windows answers TRUE; Wine answers FALSE.
    EXPECT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, Path("any.ini").c_str()));
}

}  // namespace
}  // namespace Kestrow
