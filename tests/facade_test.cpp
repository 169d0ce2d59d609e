// The facade's lifecycle and how it converts arguments and results.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include <kestrow/ManagedLocale.h>
#include "country/country.h"
#include "facade/conventions.h"
#include "tests/text.h"

namespace Kestrow {
namespace {

using Host::String;
using Testing::UpToNul;
using Testing::Wide;

using namespace std::string_view_literals;

struct MarshalCase {
    const char* name;
    String input;
    WideString expected;
};

TEST(MarshalString, ReplacesTheTargetWithTheTextUpToTheFirstNul) {
    const MarshalCase cases[] = {
        {"empty", String(Wide("")), Wide("")},
        {"plain", String(Wide("Switzerland")), Wide("Switzerland")},
        {"nul inside", String(Wide("ab\0cd"sv)), Wide("ab")},
        {"leading nul", String(Wide("\0ab"sv)), Wide("")},
        {"null", String::Null(), Wide("")},
    };
    for (const auto& c : cases) {
        WideString target = Wide("earlier text");
        ManagedLocale::MarshalString(c.input, target);
        EXPECT_EQ(target, c.expected) << c.name;
    }
}

TEST(TaskMemoryCopies, GiveEachArgumentAsNulTerminatedTextAndNullForNull) {
    const String null = String::Null();
    const String empty(Wide(""));
    const String withNul(Wide("ab\0cd"sv));
    const String plain(Wide("C:\\Users\\Public\\Desktop\\App.lnk"));

    Facade::TaskMemoryCopies copies{null, empty, withNul, plain};

    EXPECT_EQ(copies[0], nullptr);
    ASSERT_NE(copies[1], nullptr);
    EXPECT_EQ(UpToNul(copies[1]), Wide(""));
    EXPECT_EQ(UpToNul(copies[2]), Wide("ab"));
    EXPECT_EQ(UpToNul(copies[3]), plain.Text());
}

TEST(TakeSystemString, GivesTheTextUpToTheFirstNulAndEmptyForNull) {
    const WideString withNul = Wide("DE\0CH"sv);
    const WideString plain = Wide("<CListRoot/>");

    const String fromNull = Facade::TakeSystemString(nullptr);
    EXPECT_FALSE(fromNull.IsNull());
    EXPECT_EQ(fromNull.Text(), Wide(""));

    EXPECT_EQ(Facade::TakeSystemString(SysAllocStringLen(withNul.data(), withNul.size())).Text(),
              Wide("DE"));
    // A NUL in a long text, wherever it falls among the units searched at once.
    for (const std::size_t nul : {0u, 63u, 64u, 65u, 130u, 149u}) {
        WideString text(150, u'x');
        text[nul] = 0;
        EXPECT_EQ(Facade::TakeSystemString(SysAllocStringLen(text.data(), 150)).Text().size(), nul);
    }
    EXPECT_EQ(Facade::TakeSystemString(SysAllocString(plain.c_str())).Text(), plain);
}

TEST(Guarded, MemoryThatRunsOutInAWorkerGivesItsFailureValue) {
    EXPECT_EQ(Facade::Guarded([]() -> DWORD { throw std::bad_alloc(); }, DWORD{98}), 98u);
    EXPECT_EQ(Facade::Guarded([] { return DWORD{12}; }, DWORD{98}), 12u);
    int runs = 0;
    Facade::Guarded([&] {  // nothing escapes
        ++runs;
        throw std::bad_alloc();
    });
    EXPECT_EQ(runs, 1);
}

TEST(IsWorkerTrue, OnlyOneIsTrue) {
    const std::pair<int, bool> cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    for (const auto& [result, expected] : cases) {
        EXPECT_EQ(Facade::IsWorkerTrue(result), expected) << result;
    }
}

// Records how disposal reaches the virtual overload and the host's
// finalization; the protected overload is public here, for the tests.
struct ObservedLocale : ManagedLocale {
    using ManagedLocale::Dispose;
    void Dispose(bool disposing) override {
        calls.push_back(disposing ? "Dispose(true)" : "Dispose(false)");
        ManagedLocale::Dispose(disposing);
    }
    std::vector<std::string> calls;

protected:
    void Finalize() override { calls.push_back("Finalize"); }
};

TEST(ManagedLocaleLifecycle, DisposalGoesThroughTheVirtualOverloadAndFinalizesOnlyWhenAsked) {
    const std::pair<void (*)(ObservedLocale&), std::vector<std::string>> cases[] = {
        {[](ObservedLocale& locale) { locale.Dispose(); }, {"Dispose(true)"}},
        {[](ObservedLocale& locale) { locale.Dispose(true); }, {"Dispose(true)"}},
        {[](ObservedLocale& locale) { locale.Dispose(false); }, {"Dispose(false)", "Finalize"}},
    };
    for (const auto& [dispose, expected] : cases) {
        ObservedLocale locale;
        dispose(locale);
        EXPECT_EQ(locale.calls, expected);
    }
}

TEST(ManagedLocaleLifecycle, ADisposedInstanceAnswersAsBefore) {
    ObservedLocale locale;
    const WideString list = locale.GetCountryList().Text();
    const WideString code = locale.GetTwoLetterCountryCode().Text();
    const auto os = locale.GetOSValue();
    locale.Dispose();
    locale.Dispose();
    EXPECT_EQ(m_cListString, list);  // the last list stays
    EXPECT_EQ(locale.GetCountryList().Text(), list);
    EXPECT_EQ(locale.GetTwoLetterCountryCode().Text(), code);
    EXPECT_EQ(locale.GetOSValue(), os);
}

}  // namespace
}  // namespace Kestrow
