// Critical sections, mutexes and events, as the library and its tool rely on
// them: run on both platforms, the user's named mutexes also across
// processes (mutex_tool).
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/scratch.h"
#include "tests/support/threads.h"

namespace Kestrow {
namespace {

using namespace Testing;

constexpr const char* kName = "Local\\Kestrow synchronization test";

// Whether a thread of its own gets the mutex at once; it releases it then.
bool OtherThreadGets(HANDLE mutex) {
    bool got = false;
    RunOnNewThread([&] {
        got = WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0;
        if (got) ReleaseMutex(mutex);
    });
    return got;
}

// Runs mutex_tool with the arguments and waits until it ends.
void RunMutexTool(const std::string& arguments) {
    HANDLE tool = StartProgram("\"" KESTROW_MUTEX_TOOL "\" " + arguments);
    ASSERT_NE(tool, nullptr) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(tool, 30000), WAIT_OBJECT_0);
    CloseHandle(tool);
}

// What another process finds of the mutex of the name: "free" or "owned".
std::string AnotherProcessFinds(const char* name) {
    const fs::path result = TestFolder() / "mutex-tool-result.txt";
    Remove(result);
    RunMutexTool(std::string("try \"") + name + "\" \"" + result.string() + "\"");
    return ReadText(result);
}

TEST(CriticalSection, ItsThreadEntersAgainAndAnotherWaitsUntilItHasLeftAsOften) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    Event entered;
    BackgroundThread other([&] {
        EnterCriticalSection(&section);
        entered.Set();
        LeaveCriticalSection(&section);
    });
    EXPECT_FALSE(entered.WaitFor(100));
    LeaveCriticalSection(&section);
    EXPECT_FALSE(entered.WaitFor(100));
    LeaveCriticalSection(&section);
    EXPECT_TRUE(entered.WaitFor(30000));
    other.Join();
    DeleteCriticalSection(&section);
}

TEST(Event, AnotherThreadsSetWakesItsWaitersAManualOneStaysSet) {
    for (const BOOL manualReset : {TRUE, FALSE}) {
        HANDLE event = CreateEventW(nullptr, manualReset, FALSE, nullptr);
        ASSERT_NE(event, nullptr) << GetLastError();
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << manualReset;
        BackgroundThread setter([&] {
            SleepMilliseconds(50);
            SetEvent(event);
        });
        EXPECT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0) << manualReset;
        setter.Join();
        // A manual-reset event lets every later wait through until it is
        // reset; an automatic one has let its one waiter through.
        EXPECT_EQ(WaitForSingleObject(event, 0), manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
            << manualReset;
        EXPECT_TRUE(ResetEvent(event));
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << manualReset;
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(Mutex, ItsOwnerWaitsAgainAndReleasesItAsOftenBeforeAnotherThreadGetsIt) {
    for (const char* name : {static_cast<const char*>(nullptr), kName}) {
        const std::string label = name ? name : "unnamed";
        HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
        ASSERT_NE(mutex, nullptr) << label;
        EXPECT_TRUE(OtherThreadGets(mutex)) << label;
        EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0) << label;
        EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << label;
        EXPECT_FALSE(OtherThreadGets(mutex)) << label;
        bool othersRelease = true;
        DWORD othersError = 0;
        RunOnNewThread([&] {
            othersRelease = ReleaseMutex(mutex) != FALSE;
            othersError = GetLastError();
        });
        EXPECT_FALSE(othersRelease) << label;
        EXPECT_EQ(othersError, static_cast<DWORD>(ERROR_NOT_OWNER)) << label;
        EXPECT_TRUE(ReleaseMutex(mutex)) << label;
        EXPECT_FALSE(OtherThreadGets(mutex)) << label;
        EXPECT_TRUE(ReleaseMutex(mutex)) << label;
        EXPECT_TRUE(OtherThreadGets(mutex)) << label;
        EXPECT_FALSE(ReleaseMutex(mutex)) << label;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER)) << label;
        CloseHandle(mutex);
    }
}

TEST(Mutex, AnotherThreadWaitsUntilItIsReleased) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kName);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    Event got;
    BackgroundThread other([&] {
        if (WaitForSingleObject(mutex, INFINITE) == WAIT_OBJECT_0) {
            got.Set();
            ReleaseMutex(mutex);
        }
    });
    EXPECT_FALSE(got.WaitFor(100));
    ReleaseMutex(mutex);
    EXPECT_TRUE(got.WaitFor(30000));
    other.Join();
    CloseHandle(mutex);
}

TEST(Mutex, EveryHandleOfANameIsTheSameMutex) {
    HANDLE first = CreateMutexA(nullptr, FALSE, kName);
    ASSERT_NE(first, nullptr);
    HANDLE second = CreateMutexA(nullptr, FALSE, kName);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(WaitForSingleObject(first, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(OtherThreadGets(second));
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);  // the owner's, again
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(OtherThreadGets(second));
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Mutex, ANamedOneIsTheUsersAcrossProcesses) {
    HANDLE mutex = CreateMutexA(nullptr, FALSE, kName);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(AnotherProcessFinds(kName), "free");
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(AnotherProcessFinds(kName), "owned");
    ReleaseMutex(mutex);
    EXPECT_EQ(AnotherProcessFinds(kName), "free");

    // A process that ends owning it leaves it to the next: Windows says it
    // was abandoned, the POSIX layer cannot tell.
    RunMutexTool(std::string("keep \"") + kName + "\"");
    const DWORD waited = WaitForSingleObject(mutex, 0);
    EXPECT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << waited;
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

}  // namespace
}  // namespace Kestrow
