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

Host::String TakeSystemString(BSTR text) {
    struct Release {
        BSTR text;
        ~Release() { SysFreeString(text); }
    } release{text};
    return Host::String(text);
}

}  // namespace Kestrow::Facade
