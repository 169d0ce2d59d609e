// The POSIX layer's named mutexes: a lock file of the user's in the private
// temporary folder, never one that another could have put in its place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/posix/system/temporary_folder.h"

namespace Kestrow {
namespace {

namespace fs = std::filesystem;

class NamedMutex : public ::testing::Test {
protected:
    void SetUp() override {
        const auto private_ = Posix::PrivateTemporaryFolder();
        ASSERT_TRUE(private_) << "the test needs a private temporary folder";
        folder_ = *private_;
        cache_ = std::getenv("XDG_CACHE_HOME");
    }
    void TearDown() override { setenv("XDG_CACHE_HOME", cache_.c_str(), 1); }

    fs::path folder_;
    std::string cache_;
};

TEST_F(NamedMutex, IsAFileOfTheUsersInThePrivateTemporaryFolder) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, "Local\\Kestrow a/b c");
    ASSERT_NE(mutex, nullptr);
    const fs::path file = folder_ / "Kestrow%20a%2Fb%20c.mutex";
    struct stat status;
    ASSERT_EQ(lstat(file.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    CloseHandle(mutex);
}

TEST_F(NamedMutex, IsNeverAFileThatIsNoRegularFileOfTheUsers) {
    // What another could have put in the lock file's place: a link, or a FIFO.
    const fs::path target = folder_ / "link-target";
    fs::remove(target);
    for (const bool link : {true, false}) {
        const fs::path lockFile = folder_ / "Kestrow%20planted.mutex";
        fs::remove(lockFile);
        if (link) {
            fs::create_symlink(target, lockFile);
        } else {
            ASSERT_EQ(mkfifo(lockFile.c_str(), 0600), 0);
        }
        EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Local\\Kestrow planted"), nullptr) << link;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << link;
        fs::remove(lockFile);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the link was followed";
}

TEST_F(NamedMutex, WithoutAPrivateTemporaryFolderThereIsNone) {
    const fs::path shared = fs::path(cache_) / "shared";
    fs::create_directories(shared / "kestrow" / "temp");
    fs::permissions(shared / "kestrow" / "temp", fs::perms::all);
    setenv("XDG_CACHE_HOME", shared.c_str(), 1);
    ASSERT_FALSE(Posix::PrivateTemporaryFolder());

    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Local\\Kestrow nowhere"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    HANDLE unnamed = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_NE(unnamed, nullptr);
    CloseHandle(unnamed);
}

}  // namespace
}  // namespace Kestrow
