// The POSIX layer's temporary folder and the programs it runs: private to the
// user, as on Windows, and never a program or a file that another user could
// have planted. The cases with a second user run when the tests run as root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/platform.h"
#include "tests/scratch.h"

namespace Kestrow {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

std::string Temp() {
    char folder[512] = {};
    return GetEnvironmentVariableA("TEMP", folder, sizeof folder) > 0 ? folder : "(none)";
}

mode_t Mode(const fs::path& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Runs a program by its path; the Windows error, or 0 when it ran.
DWORD RunProgram(const fs::path& program) {
    HANDLE process = Testing::StartProgram("\"" + program.string() + "\" exit 0");
    if (process == nullptr) return GetLastError();
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    return 0;
}

class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(root_);
        fs::create_directories(root_);
        unsetenv("TEMP");
        unsetenv("TMP");
        setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        unsetenv("XDG_CACHE_HOME");
        unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
    }
    static void RequireRoot() {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    }

    const fs::path root_ = fs::path(KESTROW_TEST_FOLDER) / "temporary-folder";
};

TEST_F(TemporaryFolder, IsAFolderOfTheUsersOwnThatNoOneElseMayEnter) {
    const fs::path cacheFolder = root_ / "cache" / "kestrow" / "temp";
    EXPECT_EQ(Temp(), cacheFolder.string());
    EXPECT_EQ(Mode(cacheFolder), 0700u);

    // A private runtime folder comes first; one that others may enter does not count.
    const fs::path runtime = root_ / "run";
    fs::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    chmod(runtime.c_str(), 0755);
    EXPECT_EQ(Temp(), cacheFolder.string());
    chmod(runtime.c_str(), 0700);
    EXPECT_EQ(Temp(), (runtime / "kestrow").string());
    EXPECT_EQ(Mode(runtime / "kestrow"), 0700u);

    // TEMP, when set, is the user's choice.
    setenv("TEMP", "/somewhere/chosen", 1);
    EXPECT_EQ(Temp(), "/somewhere/chosen");
}

TEST_F(TemporaryFolder, AFolderThatAnotherUserMadeInItsPlaceIsNotUsed) {
    RequireRoot();
    const fs::path planted = root_ / "cache" / "kestrow" / "temp";
    fs::create_directories(planted);
    ASSERT_EQ(chown(planted.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(Temp(), "(none)");

    fs::remove(planted);
    fs::create_directory_symlink("/tmp", planted);  // a link to a shared folder
    EXPECT_EQ(Temp(), "(none)");
}

TEST_F(TemporaryFolder, AProgramThatAnotherUserCouldHaveWrittenNeverRuns) {
    const fs::path shared = root_ / "shared";
    fs::create_directories(shared);
    chmod(shared.c_str(), 01777);
    const fs::path program = shared / "ORSKSi.exe";
    fs::copy_file(KESTROW_CHILD_TOOL, program);
    chmod(program.c_str(), 0755);
    EXPECT_EQ(RunProgram(program), 0u);  // the user's own, writable by no one else

    chmod(program.c_str(), 0777);
    EXPECT_EQ(RunProgram(program), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    chmod(program.c_str(), 0775);
    EXPECT_EQ(RunProgram(program), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // A FIFO in its place is refused at once: opening it to read would wait
    // for a writer.
    fs::remove(program);
    ASSERT_EQ(mkfifo(program.c_str(), 0755), 0);
    auto fifo = std::async(std::launch::async, [&] { return RunProgram(program); });
    if (fifo.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the start waits for a writer of the FIFO";
        close(open(program.c_str(), O_WRONLY | O_NONBLOCK));  // which lets it go on
    }
    EXPECT_EQ(fifo.get(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    fs::remove(program);
    fs::copy_file(KESTROW_CHILD_TOOL, program);

    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's program";
    chmod(program.c_str(), 0755);
    ASSERT_EQ(chown(program.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(RunProgram(program), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Another user's link to a program of root's does not run either.
    fs::remove(program);
    fs::create_symlink(KESTROW_CHILD_TOOL, program);
    ASSERT_EQ(lchown(program.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(RunProgram(program), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // What such a link names is not even opened, as a device may act on
    // being opened. (In a folder of root's: in a shared one the system may
    // refuse to follow the link itself.)
    const fs::path named = root_ / "named.exe", link = root_ / "link.exe";
    fs::copy_file(KESTROW_CHILD_TOOL, named);
    fs::create_symlink(named, link);
    ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(inotify_add_watch(opens, named.c_str(), IN_OPEN), 0);
    EXPECT_EQ(RunProgram(link), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    EXPECT_LT(read(opens, event, sizeof event), 0) << "the program was opened through the link";
    close(opens);
}

TEST_F(TemporaryFolder, ACopyReplacesAPlantedFileInsteadOfWritingThroughIt) {
    const fs::path target = root_ / "target";
    const fs::path copy = root_ / "copy.exe";
    std::ofstream(target) << "the file the link points to";
    fs::create_symlink(target, copy);
    std::ofstream(root_ / "source.exe") << "the tool";
    ASSERT_TRUE(CopyFileA((root_ / "source.exe").c_str(), copy.c_str(), FALSE));
    EXPECT_FALSE(fs::is_symlink(copy));
    std::ifstream untouched(target);
    std::string text;
    std::getline(untouched, text);
    EXPECT_EQ(text, "the file the link points to");
    EXPECT_FALSE(CopyFileA((root_ / "source.exe").c_str(), copy.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

TEST_F(TemporaryFolder, AFileIsNeverWrittenThroughALinkNorOpenedWhenItIsAFifo) {
    const fs::path target = root_ / "target";
    std::ofstream(target) << "keep";
    const fs::path link = root_ / "KVORDMI.ini";
    fs::create_symlink(target, link);
    // Nor emptied or made through one, even by a caller that only reads.
    const std::pair<DWORD, DWORD> emptying[] = {{GENERIC_WRITE, CREATE_ALWAYS},
                                                {GENERIC_WRITE, OPEN_EXISTING},
                                                {GENERIC_READ, CREATE_ALWAYS},
                                                {GENERIC_READ, TRUNCATE_EXISTING}};
    for (const auto& [access, disposition] : emptying) {
        EXPECT_EQ(CreateFileA(link.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE)
            << access << " " << disposition;
        EXPECT_EQ(fs::file_size(target), 4u) << access << " " << disposition;
    }
    const fs::path dangling = root_ / "dangling.ini";
    fs::create_symlink(root_ / "made", dangling);
    for (DWORD disposition : {CREATE_ALWAYS, OPEN_ALWAYS}) {
        EXPECT_EQ(CreateFileA(dangling.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE)
            << disposition;
        EXPECT_FALSE(fs::exists(root_ / "made")) << disposition;
    }

    fs::remove(link);
    ASSERT_EQ(mkfifo(link.c_str(), 0600), 0);
    for (DWORD access : {GENERIC_WRITE, GENERIC_READ}) {
        EXPECT_EQ(CreateFileA(link.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
}

}  // namespace
}  // namespace Kestrow
