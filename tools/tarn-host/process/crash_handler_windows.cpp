#include "process/crash_handler.h"

#include <windows.h>

namespace tarn_host {

namespace {

// The stack a crashed thread keeps for its last words, a stack overflow included.
constexpr ULONG CRASH_STACK = 64 * 1024;

LastWords lastWordsNow = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER filterBefore = nullptr;

LONG WINAPI onCrash(EXCEPTION_POINTERS* pointers) {
    if (lastWordsNow != nullptr) {
        lastWordsNow(*pointers->ExceptionRecord);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Keeps CRASH_STACK of this thread's stack for the last words after a stack overflow. Windows
// raises the overflow once the stack reaches the guaranteed part, which SetThreadStackGuarantee
// sizes. Wine commits a thread's whole stack at once, with a single guard page at its far end,
// and so raises it only a page from the end, whatever the guarantee, where the last words
// cannot run: a guard page at the guaranteed part's near end makes Wine raise it there too.
// (Where the stack grows page by page, as on Windows, that page is not committed yet and
// nothing changes.)
void keepStackForLastWords() {
    ULONG guarantee = CRASH_STACK;
    SetThreadStackGuarantee(&guarantee);
    MEMORY_BASIC_INFORMATION stack;
    if (VirtualQuery(&stack, &stack, sizeof stack) == 0) {
        return;
    }
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    // The stack's lowest page is its final guard; the guaranteed part lies right above it.
    char* nearEnd = static_cast<char*>(stack.AllocationBase) + CRASH_STACK;
    MEMORY_BASIC_INFORMATION page;
    DWORD before = 0;
    if (VirtualQuery(nearEnd, &page, sizeof page) != 0 && page.State == MEM_COMMIT &&
        (page.Protect & PAGE_GUARD) == 0 && nearEnd < reinterpret_cast<char*>(&stack)) {
        VirtualProtect(nearEnd, system.dwPageSize, page.Protect | PAGE_GUARD, &before);
    }
}

} // namespace

CrashHandler::CrashHandler(LastWords lastWords) {
    lastWordsNow = lastWords;
    keepStackForLastWords();
    filterBefore = SetUnhandledExceptionFilter(onCrash);
}

CrashHandler::~CrashHandler() {
    SetUnhandledExceptionFilter(filterBefore);
    lastWordsNow = nullptr;
}

} // namespace tarn_host
