// Broken on purpose: a kind it should ignore (8) makes it say so on its debug output and fall
// over. Only kinds.out-of-range is to fail, as a crash. The fault is chosen when the module is
// built, so that one source makes a module for each kind of crash that the report must name
// (TEST_PANEL_FAULT):
//   1 (broken_crashes_on_kind)   writes through a null pointer: SIGSEGV; on Windows an access
//                                violation
//   2 (broken_overflows_on_kind) recurses without end: SIGSEGV; a stack overflow on Windows,
//                                whose handler has hardly any stack left to run on
//   3 (broken_traps_on_kind)     an undefined instruction: SIGILL; an illegal instruction
//   4 (broken_divides_on_kind)   an integer divided by zero: SIGFPE; an integer divide by zero
//   5 (broken_breaks_on_kind)    a breakpoint instruction: SIGTRAP; a breakpoint
#include "test_panel.h"

#ifndef TEST_PANEL_FAULT
#define TEST_PANEL_FAULT 1
#endif

namespace {

int* volatile nowhere = nullptr;
volatile int zero = 0;
volatile int quotient = 0;

// Each call keeps a few hundred bytes of stack (less than a page, so that no stack probe is
// needed) and uses them after the next call, so that the recursion cannot become a loop.
__attribute__((noinline)) int recurse(int depth) {
    if (depth < 0) {
        return 0; // never: the stack runs out first
    }
    volatile char frame[256];
    frame[depth % 256] = static_cast<char>(depth);
    return recurse(depth + 1) + frame[(depth + 1) % 256];
}

void fallOver() {
    switch (TEST_PANEL_FAULT) {
    case 2:
        recurse(0);
        break;
    case 3:
        __builtin_trap();
        break;
    case 4:
        quotient = 8 / zero;
        break;
    case 5:
        __asm__ volatile("int3");
        break;
    default:
        *nowhere = 8;
        break;
    }
}

class crashes_on_kind : public test_panel {
public:
    using test_panel::test_panel;

    char* deliver(void* data, tarn_kind kind) override {
        if (kind == 8) {
            // Its last words, which the check's reason and report are to show.
            const tarn_string none;
            debugOut(tarn_string("falling over on kind 8"), none, none, none, none, none, none,
                     none, none, none);
            fallOver();
        }
        return test_panel::deliver(data, kind);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new crashes_on_kind(host, path);
}
