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
#include <functional>
#include <future>
#include <iterator>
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
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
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

TEST_F(TemporaryFolder, ALibraryThatAnotherUserCouldHaveWrittenIsNeverLoaded) {
    const fs::path shared = root_ / "shared";
    fs::create_directories(shared);
    chmod(shared.c_str(), 01777);
    // A copy of its own, which the loader has not met.
    const fs::path library = shared / "orsknt.dll";
    fs::copy_file(KESTROW_TEST_MODULE, library);
    for (const mode_t writable : {0666, 0664}) {
        chmod(library.c_str(), writable);
        EXPECT_EQ(LoadLibraryA(library.c_str()), nullptr) << std::oct << writable;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << std::oct << writable;
    }
    chmod(library.c_str(), 0755);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(library.c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_EQ(LoadLibraryA(library.c_str()), nullptr) << "another user's";
        ASSERT_EQ(chown(library.c_str(), 0, 0), 0);
        // Nor through another user's link to the user's own.
        const fs::path link = root_ / "link.dll";
        fs::create_symlink(library, link);
        ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_EQ(LoadLibraryA(link.c_str()), nullptr) << "another user's link";
    }
    // The user's own, writable by no one else, loads, and by its name.
    HMODULE loaded = LoadLibraryA(library.c_str());
    ASSERT_NE(loaded, nullptr);
    char name[4096] = {};
    ASSERT_GT(GetModuleFileNameA(loaded, name, sizeof name), 0u);
    EXPECT_EQ(std::string(name), library.string());
}

TEST_F(TemporaryFolder, TheSourceOfACopyMustBeAFileThatMayRun) {
    // A copy is the caller's own: copying another user's program would make
    // it one that runs.
    const fs::path source = root_ / "ORSKSi.exe", copy = root_ / "copy" / "ORSKSi.exe";
    fs::create_directories(copy.parent_path());
    fs::copy_file(KESTROW_CHILD_TOOL, source);
    chmod(source.c_str(), 0777);
    EXPECT_FALSE(CopyFileA(source.c_str(), copy.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(fs::exists(copy));
    if (geteuid() == 0) {
        chmod(source.c_str(), 0755);
        ASSERT_EQ(chown(source.c_str(), kOtherUser, kOtherUser), 0);
        EXPECT_FALSE(CopyFileA(source.c_str(), copy.c_str(), FALSE));
        EXPECT_FALSE(fs::exists(copy)) << "another user's";
        ASSERT_EQ(chown(source.c_str(), 0, 0), 0);
    }
    chmod(source.c_str(), 0755);
    ASSERT_TRUE(CopyFileA(source.c_str(), copy.c_str(), FALSE));
    EXPECT_EQ(Mode(copy), 0755u);
    EXPECT_EQ(RunProgram(copy), 0u);
    // Nothing of the copy's own is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(copy.parent_path()), fs::directory_iterator()),
              1);
}

TEST_F(TemporaryFolder, NoFileIsWrittenBelowALinkOfAnotherUsersInAnyFolderOfItsPath) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    // In a shared folder, another user's link to the victim's folder.
    const fs::path shared = root_ / "shared", victim = root_ / "victim";
    fs::create_directories(shared);
    fs::create_directories(victim / "sub");
    chmod(shared.c_str(), 01777);
    std::ofstream(victim / "precious") << "keep";
    std::ofstream(victim / "sub" / "precious") << "keep";
    const fs::path planted = shared / "desk";
    fs::create_directory_symlink(victim, planted);
    ASSERT_EQ(lchown(planted.c_str(), kOtherUser, kOtherUser), 0);
    // A link of the user's own is followed.
    const fs::path own = shared / "mine";
    fs::create_directories(root_ / "own");
    fs::create_directory_symlink(root_ / "own", own);

    const fs::path source = root_ / "tool.exe";
    fs::copy_file(KESTROW_CHILD_TOOL, source);
    const auto create = [](const fs::path& file) {
        HANDLE made = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (made == INVALID_HANDLE_VALUE) return false;
        CloseHandle(made);
        return true;
    };
    const auto profile = [](const fs::path& file) {
        return WritePrivateProfileStringA("VELLSYSDRV", "BFirst", "01-01-2027", file.c_str()) != 0;
    };
    const auto copy = [&](const fs::path& file) {
        return CopyFileA(source.c_str(), file.c_str(), FALSE) != 0;
    };
    const struct {
        const char* writer;
        std::function<bool(const fs::path&)> write;
    } writers[] = {
        {"CreateFileA", create}, {"WritePrivateProfileStringA", profile}, {"CopyFileA", copy}};
    for (const auto& [writer, write] : writers) {
        for (const fs::path& below :
             {planted / "precious", planted / "new", planted / "sub" / "precious",
              planted / "sub" / ".." / "new"}) {
            EXPECT_FALSE(write(below)) << writer << " " << below;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED))
                << writer << " " << below;
        }
        EXPECT_TRUE(write(own / "file")) << writer;
        fs::remove(root_ / "own" / "file");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 2);
    EXPECT_EQ(fs::file_size(victim / "precious"), 4u);
    EXPECT_EQ(fs::file_size(victim / "sub" / "precious"), 4u);
}

}  // namespace
}  // namespace Kestrow
