#include "facade/conventions.h"

namespace Kestrow::Facade {

TaskMemoryCopies::TaskMemoryCopies(
    std::initializer_list<std::reference_wrapper<const Host::String>> arguments) {
    blocks_.reserve(arguments.size());
    try {
        for (const Host::String& argument : arguments) {
            blocks_.push_back(Host::StringToCoTaskMemUni(argument));
        }
    } catch (...) {
        Release();
        throw;
    }
}

TaskMemoryCopies::~TaskMemoryCopies() { Release(); }

void TaskMemoryCopies::Release() {
    for (WCHAR* block : blocks_) Host::FreeCoTaskMem(block);
    blocks_.clear();
}

namespace {

// The first NUL among the units from begin to end, or end. Blocks of 64
// units are searched without a branch for each unit, which compilers turn
// into vector instructions.
const WCHAR* FindNul(const WCHAR* begin, const WCHAR* end) {
    while (end - begin >= 64) {
        WCHAR nul = 0;
        for (int i = 0; i < 64; ++i) nul = static_cast<WCHAR>(nul | (begin[i] == 0));
        if (nul != 0) break;
        begin += 64;
    }
    while (begin != end && *begin != 0) ++begin;
    return begin;
}

}  // namespace

Host::String TakeSystemString(BSTR text) {
    struct Release {
        BSTR text;
        ~Release() { SysFreeString(text); }
    } release{text};
    if (text == nullptr) return Host::String();
    // The system string knows its length, so the search for a NUL is bounded.
    const WCHAR* begin = text;
    return Host::String(WideString(begin, FindNul(begin, begin + SysStringLen(text))));
}

}  // namespace Kestrow::Facade
