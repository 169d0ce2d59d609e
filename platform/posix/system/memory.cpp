// Local and task-memory blocks, the last-error value, system strings, and
// whether memory can be read.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/simulation.h"
#include "platform/posix/text/text.h"

namespace Kestrow {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// How many more blocks LocalAlloc gives on this thread before it refuses one;
// negative: it refuses none.
thread_local long localAllocsBeforeRefusal = -1;

}  // namespace

void Simulation::RefuseLocalAlloc(unsigned skip) { localAllocsBeforeRefusal = skip; }

void Simulation::ResetLocalAlloc() { localAllocsBeforeRefusal = -1; }

}  // namespace Kestrow

namespace Kestrow::Win32 {

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (localAllocsBeforeRefusal >= 0 && localAllocsBeforeRefusal-- == 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Windows hands out a valid block for zero bytes too.
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                          : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

LPVOID CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(LPVOID memory) { std::free(memory); }

BOOL IsBadStringPtrA(LPCSTR text, UINT_PTR count) {
    if (text == nullptr) return count != 0;
    // The kernel copies from our own memory and says EFAULT where it cannot
    // be read, instead of the fault that reading it here would be. A page
    // is read at a time, so that readable text before an unreadable page
    // counts as readable.
    const auto page = static_cast<UINT_PTR>(sysconf(_SC_PAGESIZE));
    char chunk[4096];
    for (UINT_PTR done = 0; done < count;) {
        const auto address = reinterpret_cast<UINT_PTR>(text + done);
        UINT_PTR size = std::min({count - done, page - address % page, UINT_PTR{sizeof chunk}});
        iovec local{chunk, size};
        iovec remote{const_cast<char*>(text + done), size};
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(size)) {
            // Where the kernel refuses the copy, nothing can be told.
            return errno == EFAULT ? TRUE : FALSE;
        }
        if (std::memchr(chunk, '\0', size) != nullptr) return FALSE;
        done += size;
    }
    return FALSE;
}

// A system string is one block: a 32-bit count of the text's bytes, the text,
// and a NUL. The pointer handed out points at the text.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    constexpr std::size_t prefix = sizeof(std::uint32_t);
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    if (bytes > UINT32_MAX - prefix - sizeof(OLECHAR)) return nullptr;
    auto* block = static_cast<char*>(std::malloc(prefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const auto byteCount = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &byteCount, prefix);
    auto* result = reinterpret_cast<BSTR>(block + prefix);
    if (text != nullptr) {
        std::memcpy(result, text, bytes);
    } else {
        std::memset(result, 0, bytes);
    }
    result[length] = u'\0';
    return result;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = Posix::Utf16Length(text);
    if (length > UINT32_MAX) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    std::uint32_t byteCount;
    std::memcpy(&byteCount, reinterpret_cast<char*>(text) - sizeof byteCount, sizeof byteCount);
    return byteCount / sizeof(OLECHAR);
}

}  // namespace Kestrow::Win32
