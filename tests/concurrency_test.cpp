// Every function of the shared library's C interface, called from eight
// threads of one host at once, many times over: each answer is the answer
// that the function gives alone. The requests run the stand-ins of the
// maker's tools; each thread makes its shortcuts in a folder of its own and
// names its download jobs for itself, and checks them through the platform's
// transfer service as any other user of it would.
#include <kestrow/kestrow.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/identity_support.h"
#include "tests/registration_support.h"
#include "tests/support/threads.h"
#include "tests/text.h"
#include "tests/transfer_support.h"

namespace Kestrow::Testing {
namespace {

constexpr int kThreads = 8;
constexpr int kRounds = KESTROW_THREAD_ROUNDS;
constexpr int kAppIds[] = {0, 310, 311, 312};

const kestrow_char* Text(const WideString& text) {
    return reinterpret_cast<const kestrow_char*>(text.c_str());
}

// The text that a function returned, which it releases.
WideString Taken(kestrow_char* text) {
    WideString copy =
        text != nullptr ? WideString(reinterpret_cast<const WCHAR*>(text)) : Wide("(null)");
    kestrow_free_text(text);
    return copy;
}

const WideString kCountry = Wide("Switzerland");
const WideString kTarget = Wide("C:\\Program Files\\Kestrow Demo\\demo.exe");
const WideString kFolder = Wide("C:\\Program Files\\Kestrow Demo");
const WideString kDescription = Wide("Kestrow demo");
const WideString kIcon = Wide("C:\\Program Files\\Kestrow Demo\\demo.ico");
const WideString kArguments = Wide("--start \"two words\"");

// What the functions that answer something answer, the bytes of the
// shortcuts that one makes, and how a download job that one starts and
// cleans up goes (empty when right).
struct Answers {
    std::vector<WideString> requests = std::vector<WideString>(std::size(kAppIds));
    std::uint32_t osValue = 0;
    WideString twoLetterCode;
    WideString countryList;
    std::int32_t isAdmin = -1;
    std::string link, desktopEntry;
    std::string job;
};

// The answers that differ, by name; empty when none does.
std::string Differences(const Answers& got, const Answers& expected) {
    std::string names;
    const auto differs = [&](bool same, const std::string& name) {
        if (!same) names += (names.empty() ? "" : ", ") + name;
    };
    for (std::size_t i = 0; i < std::size(kAppIds); ++i) {
        differs(got.requests[i] == expected.requests[i],
                "the request for " + std::to_string(kAppIds[i]));
    }
    differs(got.osValue == expected.osValue, "the operating-system code");
    differs(got.twoLetterCode == expected.twoLetterCode, "the country code");
    differs(got.countryList == expected.countryList, "the country list");
    differs(got.isAdmin == expected.isAdmin, "the administrator check");
    differs(got.link == expected.link, "the shell link");
    differs(got.desktopEntry == expected.desktopEntry, "the desktop entry");
    differs(got.job == expected.job, "the download job (" + got.job + ")");
    return names;
}

// A download job that a thread starts and cleans up, checked through the
// service as another of its users sees it.
struct Job {
    const Service& service;
    WideString url, local, program, name;

    // Empty when the start made one job of the name with its one file, and
    // the cleaning left none; else what went otherwise.
    std::string Outcome() const {
        kestrow_start_bits_job(Text(url), Text(local), Text(program), Text(name), Text(Wide("")));
        const auto started = service.JobsNamed(name);
        std::string outcome;
        if (started.size() != 1) {
            outcome = std::to_string(started.size()) + " jobs started";
        } else if (started[0].files !=
                   std::vector<std::pair<WideString, WideString>>{{url, local}}) {
            outcome = "the job's files are not the one given";
        }
        kestrow_clean_bits_job(Text(name));
        if (!service.JobsNamed(name).empty()) outcome += " and cleaning left a job";
        return outcome;
    }
};

// Calls every function once: each that answers, one shortcut of each kind in
// the folder, and the job's. The calls go round from the one numbered first,
// so that threads that start at different calls meet each call with the
// others.
Answers Answered(std::size_t first, const fs::path& links, const Job& job) {
    Answers answers;
    fs::create_directories(links);
    std::vector<std::function<void()>> calls;
    for (std::size_t i = 0; i < std::size(kAppIds); ++i) {
        calls.push_back([&answers, i] {
            answers.requests[i] = Taken(kestrow_get_system_info(Text(kCountry), kAppIds[i]));
        });
    }
    calls.push_back([&] { answers.osValue = kestrow_get_os_value(); });
    calls.push_back([&] { answers.twoLetterCode = Taken(kestrow_get_two_letter_country_code()); });
    calls.push_back([&] { answers.countryList = Taken(kestrow_get_country_list()); });
    calls.push_back([&] { answers.isAdmin = kestrow_is_user_in_admin_group(); });
    for (std::string* bytes : {&answers.link, &answers.desktopEntry}) {
        calls.push_back([&links, bytes, &answers] {
            const fs::path link = links / (bytes == &answers.link ? "Demo.lnk" : "Demo.desktop");
            kestrow_create_desktop_shortcut(Text(kTarget), Text(PlatformPath(link)),
                                            Text(kDescription), Text(kFolder), Text(kIcon),
                                            Text(kArguments));
            *bytes = ReadWholeFile(link);
        });
    }
    calls.push_back([&] { answers.job = job.Outcome(); });
    for (std::size_t i = 0; i < calls.size(); ++i) calls[(first + i) % calls.size()]();
    return answers;
}

using CInterfaceFromThreads = TransferTest;

TEST_F(CInterfaceFromThreads, EveryFunctionAnswersAsItDoesAlone) {
    PlaceMakerFiles();
    Place("orsknt.dll", HostExecutableFolder() / "orsknt.dll");
    server_.Serve("/payload.bin", {RandomBody(4096, 1)});
    const WideString url = Url("/payload.bin");
    const WideString program = PlatformPath(KESTROW_NOTIFY_RECORDER);

    // The born-on date is made once and kept, so that every request sends it.
    fs::create_directories(DriveC() / "vell" / "support");
    Remove(DriveC() / "vell" / "support" / "vellsysdrv.dat");

    Answers alone;
    const std::string aloneTable = StandardOutputOf([&] {
        const Job job{*service_, url, Local("alone.bin"), program, Wide("Kestrow alone")};
        alone = Answered(0, folder_ / "links-alone", job);
    });
    // Each source ran its tool, each shortcut was made, the job went right.
    const char* models[] = {"", "AB123", "KX12", "KX12"};
    for (std::size_t i = 0; i < std::size(kAppIds); ++i) {
        ASSERT_EQ(Attribute(Utf8(alone.requests[i]), "model_id"), models[i]) << kAppIds[i];
    }
    ASSERT_FALSE(aloneTable.empty());
    ASSERT_FALSE(alone.link.empty());
    ASSERT_FALSE(alone.desktopEntry.empty());
    ASSERT_EQ(alone.job, "");

    std::vector<std::vector<std::string>> failures(kThreads);
    const std::string tables = StandardOutputOf([&] {
        std::vector<std::unique_ptr<BackgroundThread>> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.push_back(std::make_unique<BackgroundThread>([&, thread] {
                Transfer::ComInitialisation com;
                const Service service;
                const std::string own = std::to_string(thread);
                for (int round = 0; round < kRounds; ++round) {
                    const std::string at = own + "." + std::to_string(round);
                    const Job job{service, url, Local("job-" + at + ".bin"), program,
                                  Wide("Kestrow thread " + at)};
                    const std::string differences =
                        Differences(Answered(static_cast<std::size_t>(thread + round),
                                             folder_ / ("links-" + own), job),
                                    alone);
                    if (!differences.empty()) {
                        failures[thread].push_back("thread " + own + ", round " +
                                                   std::to_string(round) + ": " + differences +
                                                   " differ");
                    }
                }
            }));
        }
        for (auto& thread : threads) thread->Join();
    });

    for (const auto& thread : failures) {
        for (const auto& failure : thread) ADD_FAILURE() << failure;
    }
    // Each list's table is printed whole, never among another's.
    std::string expected;
    for (int list = 0; list < kThreads * kRounds; ++list) expected += aloneTable;
    EXPECT_TRUE(tables == expected)
        << "the tables of the country lists are not " << kThreads * kRounds << " whole tables";
}

}  // namespace
}  // namespace Kestrow::Testing
