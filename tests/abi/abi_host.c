/* A panel host written in C, built without any of the component's headers.
 *
 * It proves that the module's boundary holds for a host built apart from the component: the
 * host lays out its own virtual table in the order of the platform's C++ object model, builds
 * the notification records byte by byte at their fixed offsets, loads the module by file name,
 * finds load_tarn_client_script by name and runs the kovalin panel through its whole life.
 *
 *   abi_host MODULE                 (kovalin.so on Linux, kovalin.dll on Windows)
 *   abi_host --any-script MODULE    any script module: the contract every script keeps
 *
 * With --any-script the host knows nothing of the script's panel: it creates the script, delivers
 * every kind (with records, texts and ids a script may or may not know), answers "TG" and "XI"
 * with texts of its own and checks that each comes back exactly once, then deletes the script
 * and checks that "AS" was the last command and came once; the same life runs with a null host.
 *
 * Prints one line per check and then "N passed, N failed"; exits 0 only when all passed.
 *
 * Object models:
 *   Itanium (Linux):  vtable [0] complete destructor, [1] deleting destructor, [2] deliver;
 *                     every entry is an ordinary C function taking the object first.
 *   MSVC (Windows):   vtable [0] scalar deleting destructor (this, flags; bit 0 = free),
 *                     [1] deliver; __thiscall on x86, the x64 convention on x64.
 */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

/* ---- The object model ------------------------------------------------------------------ */

#if defined(_WIN32) && !defined(_WIN64)
#define MEMBER_CALL __attribute__((thiscall))
#define FACTORY_CALL __attribute__((cdecl))
#else
#define MEMBER_CALL
#define FACTORY_CALL
#endif

typedef char*(MEMBER_CALL* deliver_fn)(void* self, void* data, int32_t kind);
typedef void*(FACTORY_CALL* factory_fn)(void* host, const char* path);

#if defined(_WIN32)
typedef void*(MEMBER_CALL* deleting_dtor_fn)(void* self, unsigned int flags);
enum { SLOT_DTOR = 0, SLOT_DELIVER = 1, SLOT_COUNT = 2 };
#else
typedef void (*dtor_fn)(void* self);
enum { SLOT_COMPLETE_DTOR = 0, SLOT_DELETING_DTOR = 1, SLOT_DELIVER = 2, SLOT_COUNT = 3 };
#endif

/* The script object's virtual table, as the module laid it out. */
static void* const* vtable_of(void* object) {
    void* const* table;
    memcpy(&table, object, sizeof table);
    return table;
}

static char* script_deliver(void* script, void* data, int32_t kind) {
    deliver_fn fn;
    void* entry = vtable_of(script)[SLOT_DELIVER];
    memcpy(&fn, &entry, sizeof fn);
    return fn(script, data, kind);
}

/* Deletes the script the way a C++ host's "delete script" does. */
static void script_delete(void* script) {
#if defined(_WIN32)
    deleting_dtor_fn fn;
    void* entry = vtable_of(script)[SLOT_DTOR];
    memcpy(&fn, &entry, sizeof fn);
    (void)fn(script, 1u);
#else
    dtor_fn fn;
    void* entry = vtable_of(script)[SLOT_DELETING_DTOR];
    memcpy(&fn, &entry, sizeof fn);
    fn(script);
#endif
}

/* ---- Unwinding through the module (x64 Windows) ----------------------------------------- */

#if defined(_WIN64)
/* An exception that a host throws in deliver while the module is calling it has to pass
 * through the module's frames to reach the host's handler, and a debugger or a crash dump
 * walks the same frames. On x64 every step of such a walk needs the unwind data of the function
 * that owns the frame (the image's exception table); a frame without it is taken for a leaf
 * function, which goes wrong for any function that has set up a frame. So the host walks its
 * own stack from inside a nested deliver the way the exception dispatcher does, and checks that
 * every frame in the module has unwind data and that the walk arrives in the host function that
 * called into the module, at a stack pointer below that function's locals. */
static struct {
    HMODULE module;        /* the module under test */
    uintptr_t callerBegin; /* the code of the host function that calls into the module */
    uintptr_t callerEnd;
    uintptr_t callerLocal; /* the address of one of its locals */
    int armed;             /* walk from inside the next command the host receives */
    int walked;
    int moduleFrames;
    int reachedCaller;
    char problem[200];
} unwind;

static __attribute__((noinline)) void walk_to_caller(void) {
    const unsigned char* image = (const unsigned char*)unwind.module;
    const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)image;
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(image + dos->e_lfanew);
    const DWORD64 moduleBegin = (DWORD64)(uintptr_t)image;
    const DWORD64 moduleEnd = moduleBegin + nt->OptionalHeader.SizeOfImage;
    CONTEXT context;
    RtlCaptureContext(&context);
    unwind.walked = 1;
    for (int step = 0; step < 64; step++) {
        const DWORD64 pc = context.Rip;
        const DWORD64 sp = context.Rsp;
        if (pc >= unwind.callerBegin && pc < unwind.callerEnd) {
            unwind.reachedCaller = sp <= unwind.callerLocal;
            if (!unwind.reachedCaller) {
                snprintf(unwind.problem, sizeof unwind.problem,
                         "arrived in the caller with the stack pointer above its locals");
            }
            return;
        }
        const int inModule = pc >= moduleBegin && pc < moduleEnd;
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &imageBase, NULL);
        if (inModule) {
            unwind.moduleFrames++;
            if (entry == NULL) {
                snprintf(unwind.problem, sizeof unwind.problem,
                         "no unwind data for the module's code at RVA %#llx (frame %d)",
                         (unsigned long long)(pc - moduleBegin), step);
                return;
            }
        }
        if (entry == NULL) {
            /* A leaf function: the return address is on top of the stack. */
            memcpy(&context.Rip, (const void*)(uintptr_t)sp, sizeof context.Rip);
            context.Rsp = sp + 8;
        } else {
            void* handlerData = NULL;
            DWORD64 establisherFrame = 0;
            (void)RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, pc, entry, &context, &handlerData,
                                   &establisherFrame, NULL);
        }
        if (context.Rip == 0 || context.Rsp <= sp) {
            snprintf(unwind.problem, sizeof unwind.problem,
                     "the walk went astray after %s code at %#llx (frame %d)",
                     inModule ? "the module's" : "other", (unsigned long long)pc, step);
            return;
        }
    }
    snprintf(unwind.problem, sizeof unwind.problem,
             "did not arrive back in the caller within 64 frames");
}
#endif

/* ---- The recording host ------------------------------------------------------------------ */

#define MAX_RECORDED 512
#define MAX_TEXT 160
#define MAX_REPLIES 64

struct host {
    /* The object as the module sees it: one pointer to the virtual table, nothing else that it
     * may touch. The fields after it are the host's own. */
    void* const* vptr;
    int id;
    size_t count;
    char commands[MAX_RECORDED][MAX_TEXT];
    size_t overflow;     /* commands beyond MAX_RECORDED, or longer than MAX_TEXT - 1 */
    size_t foreignKinds; /* anything but KIND_COMMAND and KIND_RELEASE */
    size_t releases;     /* KIND_RELEASE: this host only ever answers "PS", never handed back */
    size_t destructorCalls;
    /* Every command's order, whether recorded or not: "AS" must be the last of them. */
    size_t detaches;    /* "AS" commands */
    size_t afterDetach; /* commands after the first "AS" */
    /* --any-script: the host answers "TG" and "XI" with texts it allocates, which the script
     * must hand back, each exactly once, with KIND_RELEASE. */
    int answersQueries;
    char* outstanding[MAX_REPLIES]; /* answers not handed back yet */
    size_t answers;
    size_t strayReleases; /* hand-backs of a pointer that is not an outstanding answer */
};

/* The reply to "PS": only its being non-null counts, and it is never handed back. */
static char layoutAccepted[] = "1";

/* --any-script: an answer to "TG" (the property asked for, "=0") or "XI" (two ids), allocated
 * here and noted as outstanding until the script hands it back. */
static char* host_answer(struct host* h, const char* text) {
    char answer[MAX_TEXT];
    if (strncmp(text, "TG ", 3) == 0) {
        /* The property is the last quoted argument: TG 'panel' 'control' 'property'. */
        const char* end = strrchr(text, '\'');
        const char* begin = end;
        while (begin != NULL && begin > text && begin[-1] != '\'') {
            begin--;
        }
        int length = end != NULL && begin != NULL ? (int)(end - begin) : 0;
        snprintf(answer, sizeof answer, "%.*s=0", length, begin != NULL ? begin : "");
    } else if (strncmp(text, "XI ", 3) == 0) {
        snprintf(answer, sizeof answer, "alm_1,alm_2");
    } else {
        return NULL;
    }
    for (size_t i = 0; i < MAX_REPLIES; i++) {
        if (h->outstanding[i] == NULL) {
            h->outstanding[i] = (char*)malloc(strlen(answer) + 1);
            if (h->outstanding[i] != NULL) {
                strcpy(h->outstanding[i], answer);
                h->answers++;
            }
            return h->outstanding[i];
        }
    }
    return NULL; /* too many answers not handed back: the check of outstanding ones fails */
}

static void host_take_back(struct host* h, void* reply) {
    for (size_t i = 0; i < MAX_REPLIES; i++) {
        if (reply != NULL && h->outstanding[i] == reply) {
            free(h->outstanding[i]);
            h->outstanding[i] = NULL;
            return;
        }
    }
    h->strayReleases++;
}

static size_t host_outstanding(const struct host* h) {
    size_t n = 0;
    for (size_t i = 0; i < MAX_REPLIES; i++) {
        n += h->outstanding[i] != NULL;
    }
    return n;
}

static char* MEMBER_CALL host_deliver(void* self, void* data, int32_t kind) {
    struct host* h = (struct host*)self;
    if (kind == 5) {
        h->releases++;
        if (h->answersQueries) {
            host_take_back(h, data);
        }
        return NULL;
    }
    if (kind != 0) {
        h->foreignKinds++;
        return NULL;
    }
#if defined(_WIN64)
    if (unwind.armed) {
        unwind.armed = 0;
        walk_to_caller();
    }
#endif
    const char* text = data == NULL ? "<null>" : (const char*)data;
    if (h->detaches > 0) {
        h->afterDetach++;
    }
    if (strcmp(text, "AS") == 0) {
        h->detaches++;
    }
    char* reply = strncmp(text, "PS ", 3) == 0 ? layoutAccepted : NULL;
    if (h->answersQueries && reply == NULL) {
        reply = host_answer(h, text);
    }
    if (h->count >= MAX_RECORDED || strlen(text) >= MAX_TEXT) {
        h->overflow++;
        return reply;
    }
    strcpy(h->commands[h->count++], text);
    return reply;
}

#if defined(_WIN32)
static void* MEMBER_CALL host_deleting_dtor(void* self, unsigned int flags) {
    (void)flags;
    ((struct host*)self)->destructorCalls++;
    return self;
}
#else
static void host_dtor(void* self) {
    ((struct host*)self)->destructorCalls++;
}
#endif

/* The table with the words that precede slot 0 in each model (Itanium: offset to top and type
 * information; MSVC: the complete object locator), all zero since nobody asks for types. */
#if defined(_WIN32)
static void* hostTable[1 + SLOT_COUNT];
#else
static void* hostTable[2 + SLOT_COUNT];
#endif

static void* const* host_vtable(void) {
    static int ready = 0;
    const size_t prefix = sizeof hostTable / sizeof hostTable[0] - SLOT_COUNT;
    if (!ready) {
        void* entry;
#if defined(_WIN32)
        void*(MEMBER_CALL * dtor)(void*, unsigned int) = host_deleting_dtor;
        memcpy(&entry, &dtor, sizeof entry);
        hostTable[prefix + SLOT_DTOR] = entry;
#else
        void (*dtor)(void*) = host_dtor;
        memcpy(&entry, &dtor, sizeof entry);
        hostTable[prefix + SLOT_COMPLETE_DTOR] = entry;
        hostTable[prefix + SLOT_DELETING_DTOR] = entry;
#endif
        char*(MEMBER_CALL * deliver)(void*, void*, int32_t) = host_deliver;
        memcpy(&entry, &deliver, sizeof entry);
        hostTable[prefix + SLOT_DELIVER] = entry;
        ready = 1;
    }
    return &hostTable[prefix];
}

static struct host* host_new(int id) {
    struct host* h = (struct host*)calloc(1, sizeof *h);
    if (h == NULL) {
        fprintf(stderr, "out of memory\n");
        exit(2);
    }
    h->vptr = host_vtable();
    h->id = id;
    return h;
}

static void host_clear(struct host* h) {
    h->count = 0;
}

/* ---- The records, byte by byte ---------------------------------------------------------- */

#if UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit: the host's own layout. */
enum {
    CE_EVENT = 8,
    CE_ID = 12,
    CE_MESSAGE = 16,
    CE_SIZE = 20,
    MP_HEAD = 0,
    MP_SUBTOKENS = 4,
    MP_VALUE = 132,
    MP_COUNT = 136,
    MP_HASVALUE = 140,
    MP_OWNED = 144,
    MP_SIZE = 148
};
#else
/* 64-bit: the natural layout of the same field order. */
enum {
    CE_EVENT = 8,
    CE_ID = 16,
    CE_MESSAGE = 24,
    CE_SIZE = 32,
    MP_HEAD = 0,
    MP_SUBTOKENS = 8,
    MP_VALUE = 264,
    MP_COUNT = 272,
    MP_HASVALUE = 276,
    MP_OWNED = 280,
    MP_SIZE = 288
};
#endif
enum { SR_DEVICE = 0, SR_HOSTWORD = 4, SR_INDEX = 8, SR_STATE = 12, SR_SIZE = 16 };
enum { MAX_SUB_TOKENS = 32 };

/* Storage aligned for pointers; the records are filled through memcpy at byte offsets. */
typedef union {
    unsigned char bytes[MP_SIZE];
    void* alignment;
} record_bytes;

static void put_i32(unsigned char* record, size_t offset, int32_t value) {
    memcpy(record + offset, &value, sizeof value);
}

static void put_ptr(unsigned char* record, size_t offset, const void* value) {
    memcpy(record + offset, &value, sizeof value);
}

static char emptyText[] = "";

/* A host-made message parse of "head=value" (value NULL: no '='). */
static void make_message(record_bytes* record, const char* head, const char* value) {
    memset(record->bytes, 0xA5, sizeof record->bytes); /* fill the padding with garbage */
    put_ptr(record->bytes, MP_HEAD, head);
    for (size_t i = 0; i < MAX_SUB_TOKENS; i++) {
        put_ptr(record->bytes, MP_SUBTOKENS + i * sizeof(void*), emptyText);
    }
    put_ptr(record->bytes, MP_VALUE, value != NULL ? value : emptyText);
    put_i32(record->bytes, MP_COUNT, 0);
    record->bytes[MP_HASVALUE] = value != NULL ? 1 : 0;
    put_ptr(record->bytes, MP_OWNED, NULL);
}

static char* send_control_event(void* script, const char* event, const char* id) {
    record_bytes message;
    record_bytes record;
    make_message(&message, "", NULL);
    memset(record.bytes, 0x5A, sizeof record.bytes);
    put_i32(record.bytes, 0, 0x11111111);
    put_i32(record.bytes, 4, 0x22222222);
    put_ptr(record.bytes, CE_EVENT, event);
    put_ptr(record.bytes, CE_ID, id);
    put_ptr(record.bytes, CE_MESSAGE, message.bytes);
    return script_deliver(script, record.bytes, 2);
}

static char* send_state_report(void* script, int32_t device, int32_t index, int32_t state) {
    record_bytes record;
    memset(record.bytes, 0x5A, sizeof record.bytes);
    put_i32(record.bytes, SR_DEVICE, device);
    put_i32(record.bytes, SR_HOSTWORD, 0x7FFFFFFF);
    put_i32(record.bytes, SR_INDEX, index);
    put_i32(record.bytes, SR_STATE, state);
    return script_deliver(script, record.bytes, 1);
}

static char* send_timer(void* script, intptr_t word) {
    return script_deliver(script, (void*)word, 4);
}

/* ---- Checks ------------------------------------------------------------------------------ */

static int passed = 0;
static int failed = 0;

static void check(int ok, const char* name, const char* detail) {
    if (ok) {
        passed++;
        printf("PASS %s\n", name);
    } else {
        failed++;
        printf("FAIL %s: %s\n", name, detail);
    }
}

/* Passes when the host received exactly the expected commands, in order. */
static void check_commands(const struct host* h, const char* const* expected, size_t n,
                           const char* name) {
    char detail[400];
    if (h->overflow != 0) {
        snprintf(detail, sizeof detail, "%u commands too many or too long", (unsigned)h->overflow);
        check(0, name, detail);
        return;
    }
    for (size_t i = 0; i < n && i < h->count; i++) {
        if (strcmp(h->commands[i], expected[i]) != 0) {
            snprintf(detail, sizeof detail, "command %u is \"%s\", expected \"%s\"",
                     (unsigned)i + 1, h->commands[i], expected[i]);
            check(0, name, detail);
            return;
        }
    }
    if (h->count != n) {
        snprintf(detail, sizeof detail, "%u commands, expected %u%s%s%s", (unsigned)h->count,
                 (unsigned)n, h->count > n ? "; first extra: \"" : "",
                 h->count > n ? h->commands[n] : "", h->count > n ? "\"" : "");
        check(0, name, detail);
        return;
    }
    check(1, name, "");
}

static void check_one(const struct host* h, const char* expected, const char* name) {
    check_commands(h, &expected, 1, name);
}

static void check_none(const struct host* h, const char* name) {
    check_commands(h, NULL, 0, name);
}

/* Sends a script message; checks its reply and that the reply, handed back, yields null. */
static void check_message(void* script, const struct host* h, const char* text,
                          const char* expected) {
    char name[200];
    char detail[300];
    snprintf(name, sizeof name, "message %s%s%s answers %s%s%s", text ? "\"" : "",
             text ? text : "null", text ? "\"" : "", expected ? "\"" : "",
             expected ? expected : "nothing", expected ? "\"" : "");
    size_t before = h != NULL ? h->count : 0;
    char* reply = script_deliver(script, (void*)text, 3);
    int ok;
    if (expected == NULL) {
        ok = reply == NULL;
        snprintf(detail, sizeof detail, "reply \"%s\"", reply ? reply : "");
    } else {
        ok = reply != NULL && strcmp(reply, expected) == 0;
        snprintf(detail, sizeof detail, "reply %s%s%s", reply ? "\"" : "null", reply ? reply : "",
                 reply ? "\"" : "");
    }
    if (reply != NULL) {
        char* again = script_deliver(script, reply, 5);
        if (ok && again != NULL) {
            ok = 0;
            snprintf(detail, sizeof detail, "handing the reply back returned non-null");
        }
    }
    if (ok && h != NULL && h->count != before) {
        ok = 0;
        snprintf(detail, sizeof detail, "the message sent \"%s\" to the host", h->commands[before]);
    }
    check(ok, name, detail);
}

/* The 115 construction commands for a resource path (empty: no prefix). */
static size_t construction_commands(const char* path, char out[][MAX_TEXT], const char** list) {
    size_t n = 0;
    if (path[0] == '\0') {
        snprintf(out[n], MAX_TEXT, "PS '1' 'kovalin.tarn_ui'");
    } else {
        snprintf(out[n], MAX_TEXT, "PS '1' '%s/kovalin.tarn_ui'", path);
    }
    n++;
    for (int i = 1; i <= 64; i++, n++) {
        snprintf(out[n], MAX_TEXT, "TP 'text=%02d' '1' 'Out_%02d'", i, i);
    }
    for (int i = 101; i <= 148; i++, n++) {
        snprintf(out[n], MAX_TEXT, "TP 'text=%d' '1' 'In_%d'", i, i);
    }
    snprintf(out[n++], MAX_TEXT, "GR 675 1 148");
    snprintf(out[n++], MAX_TEXT, "GP 675 1 148");
    for (size_t i = 0; i < n; i++) {
        list[i] = out[i];
    }
    return n;
}

/* ---- Loading ----------------------------------------------------------------------------- */

static factory_fn load_factory(const char* path) {
    void* symbol = NULL;
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path);
    if (module == NULL) {
        printf("FAIL load %s: LoadLibraryA error %lu\n", path, (unsigned long)GetLastError());
        return NULL;
    }
#if defined(_WIN64)
    unwind.module = module;
#endif
    FARPROC proc = GetProcAddress(module, "load_tarn_client_script");
    memcpy(&symbol, &proc, sizeof symbol);
#else
    /* A bare file name means the file here, not a search of the library path. */
    char local[4096];
    if (strchr(path, '/') == NULL && strlen(path) + 3 <= sizeof local) {
        snprintf(local, sizeof local, "./%s", path);
        path = local;
    }
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        printf("FAIL load %s: %s\n", path, dlerror());
        return NULL;
    }
    symbol = dlsym(module, "load_tarn_client_script");
#endif
    factory_fn factory = NULL;
    if (symbol != NULL) {
        memcpy(&factory, &symbol, sizeof factory);
    }
    return factory;
}

/* ---- The scenario ------------------------------------------------------------------------ */

#if defined(_WIN64)
/* Notes where the walk has to arrive: the code of the calling function and one of its locals. */
static void unwind_expect_caller(const void* function, const volatile void* local) {
    DWORD64 imageBase = 0;
    PRUNTIME_FUNCTION entry =
        RtlLookupFunctionEntry((DWORD64)(uintptr_t)function, &imageBase, NULL);
    unwind.callerBegin = entry != NULL ? imageBase + entry->BeginAddress : 0;
    unwind.callerEnd = entry != NULL ? imageBase + entry->EndAddress : 0;
    unwind.callerLocal = (uintptr_t)local;
    unwind.walked = unwind.moduleFrames = unwind.reachedCaller = 0;
    unwind.problem[0] = '\0';
}

static void check_unwind(const char* name) {
    char detail[sizeof unwind.problem + 80];
    if (unwind.callerBegin == 0) {
        snprintf(detail, sizeof detail, "no unwind data for the host's own calling function");
    } else if (!unwind.walked) {
        snprintf(detail, sizeof detail, "the host received no command to walk from");
    } else if (unwind.problem[0] != '\0') {
        snprintf(detail, sizeof detail, "%s", unwind.problem);
    } else {
        snprintf(detail, sizeof detail, "%d frames of the module on the way", unwind.moduleFrames);
    }
    check(unwind.callerBegin != 0 && unwind.walked && unwind.reachedCaller &&
              unwind.moduleFrames > 0 && unwind.problem[0] == '\0',
          name, detail);
}

/* Both functions keep their own frame across the call into the module (the volatile store
 * after it rules out a tail call), so that the walk has a frame of theirs to arrive in. */
static __attribute__((noinline)) void* unwind_from_construction(factory_fn factory,
                                                                struct host* h) {
    volatile int local = 0;
    void* (*self)(factory_fn, struct host*) = unwind_from_construction;
    void* code;
    memcpy(&code, &self, sizeof code);
    unwind_expect_caller(code, &local);
    unwind.armed = 1;
    void* script = factory(h, "");
    unwind.armed = 0;
    local = 1;
    return script;
}

static __attribute__((noinline)) void unwind_from_press(void* script) {
    volatile int local = 0;
    void (*self)(void*) = unwind_from_press;
    void* code;
    memcpy(&code, &self, sizeof code);
    unwind_expect_caller(code, &local);
    unwind.armed = 1;
    (void)send_control_event(script, "1", "Out_07");
    unwind.armed = 0;
    local = 1;
}

static void check_unwinding(factory_fn factory) {
    struct host* h = host_new(3);
    void* script = unwind_from_construction(factory, h);
    check_unwind("x64: a stack walk from the factory's command passes the module's frames");
    if (script != NULL) {
        unwind_from_press(script);
        check_unwind("x64: a stack walk from a press's command passes the module's frames");
        script_delete(script);
    }
    free(h);
}
#endif

static void run(factory_fn factory) {
    static char expectedText[MAX_RECORDED][MAX_TEXT];
    static const char* expected[MAX_RECORDED];
    char detail[200];

    /* Construction. */
    struct host* h = host_new(1);
    void* script = factory(h, "");
    check(script != NULL, "factory returns an object", "null");
    if (script == NULL) {
        return;
    }
    size_t n = construction_commands("", expectedText, expected);
    check(n == 115, "the construction scenario has 115 commands", "miscounted");
    check_commands(h, expected, n, "construction sends the 115 start-up commands in order");

    /* Toggles before and after a report. */
    host_clear(h);
    send_control_event(script, "1", "Out_07");
    check_one(h, "GS 675 7 1 1", "event 1 on Out_07 with no report drives output 7 to 1");
    host_clear(h);
    send_control_event(script, "1", "Out_07");
    check_one(h, "GS 675 7 1 1", "a second press before any report drives to 1 again");
    host_clear(h);
    send_state_report(script, 675, 7, 3);
    check_one(h, "TP 'statesheet=alarm_alarm' '1' 'Out_07'", "report (675, 7, 3) sets alarm");
    host_clear(h);
    send_control_event(script, "1", "Out_07");
    check_one(h, "GS 675 7 0 1", "after state 3 a press drives output 7 to 0");
    host_clear(h);
    send_state_report(script, 675, 7, 0);
    send_control_event(script, "1", "Out_07");
    {
        const char* afterZero[] = {"TP 'statesheet=destgroup_deselected' '1' 'Out_07'",
                                   "GS 675 7 1 1"};
        check_commands(h, afterZero, 2, "after state 0 the sheet clears and a press drives to 1");
    }
    host_clear(h);
    send_control_event(script, "0", "Out_07");
    check_none(h, "event 0 on Out_07 sends nothing");
    send_control_event(script, "1", "In_101");
    check_none(h, "event 1 on In_101 sends nothing");
    send_control_event(script, "1", "Out_99");
    check_none(h, "event 1 on Out_99 (outside the table) sends nothing");
    send_control_event(script, "1", "Out_64");
    check_one(h, "GS 675 64 1 1", "event 1 on Out_64 drives output 64");

    /* Reports. */
    static const struct {
        int32_t device, index, state;
        const char* command; /* NULL: nothing is sent */
    } reports[] = {
        {675, 0, 1, "TP 'statesheet=alarm_alarm' '1' 'Out_00'"},
        {675, 1, 1, "TP 'statesheet=alarm_alarm' '1' 'Out_01'"},
        {675, 64, 0, "TP 'statesheet=destgroup_deselected' '1' 'Out_64'"},
        {675, 64, 5, "TP 'statesheet=alarm_alarm' '1' 'Out_64'"},
        {675, 101, 1, "TP 'statesheet=alarm_alarm' '1' 'In_101'"},
        {675, 120, 0, "TP 'statesheet=destgroup_deselected' '1' 'In_120'"},
        {675, 148, 1, "TP 'statesheet=alarm_alarm' '1' 'In_148'"},
        {675, 65, 1, NULL},
        {675, 100, 1, NULL},
        {675, 149, 1, NULL},
        {675, -1, 1, NULL},
        {676, 7, 1, NULL},
        {676, 120, 0, NULL},
    };
    for (size_t i = 0; i < sizeof reports / sizeof reports[0]; i++) {
        char name[160];
        snprintf(name, sizeof name, "report (%d, %d, %d) %s", (int)reports[i].device,
                 (int)reports[i].index, (int)reports[i].state,
                 reports[i].command ? "sets its sheet" : "does nothing");
        host_clear(h);
        char* result =
            send_state_report(script, reports[i].device, reports[i].index, reports[i].state);
        if (result != NULL) {
            check(0, name, "non-null result");
        } else if (reports[i].command) {
            check_one(h, reports[i].command, name);
        } else {
            check_none(h, name);
        }
    }
    /* Inputs store nothing and device 676 stores nothing: output 64 holds 5 from above. */
    host_clear(h);
    send_control_event(script, "1", "Out_64");
    check_one(h, "GS 675 64 0 1", "output 64 keeps its last reported state 5");

    /* Messages. */
    host_clear(h);
    check_message(script, h, "return=all", "myParam=");
    check_message(script, h, "return=myParam", "myParam=");
    check_message(script, h, "myParam=abc", NULL);
    check_message(script, h, "return=myParam", "myParam=abc");
    check_message(script, h, "return=all", "myParam=abc");
    check_message(script, h, "return.x=all", "myParam=abc");
    check_message(script, h, "return", NULL);
    check_message(script, h, "return=instance", NULL);
    check_message(script, h, "instance=north", NULL);
    check_message(script, h, "instance=north", NULL);
    check_message(script, h, "_events", "notify=*");
    check_message(script, h, "_events=x", "notify=*");
    check_message(script, h, "_commands", "myParam=[value]");
    check_message(script, h, "unknown=1", NULL);
    check_message(script, h, "", NULL);
    check_message(script, h, NULL, NULL);
    check_message(script, h, "myParam", NULL);
    check_message(script, h, "return=all", "myParam=");

    /* Timers: the id is the low 32 bits of the data word, read as signed. */
    static const struct {
        intptr_t word;
        const char* command;
    } timers[] = {
        {1, "ET 1"},
        {9, "ET 9"},
        {-1, "ET -1"},
#if UINTPTR_MAX > 0xFFFFFFFFu
        {(intptr_t)0x500000009LL, "ET 9"},
#endif
    };
    for (size_t i = 0; i < sizeof timers / sizeof timers[0]; i++) {
        char name[120];
        snprintf(name, sizeof name, "timer word %lld sends \"%s\"", (long long)timers[i].word,
                 timers[i].command);
        host_clear(h);
        char* result = send_timer(script, timers[i].word);
        if (result != NULL) {
            check(0, name, "non-null result");
        } else {
            check_one(h, timers[i].command, name);
        }
    }

    /* Kinds that reach no handler, and records nobody reads. */
    {
        static const int32_t ignored[] = {0, -1, 8, INT32_MIN, INT32_MAX};
        int ok = 1;
        host_clear(h);
        for (size_t i = 0; i < sizeof ignored / sizeof ignored[0]; i++) {
            if (script_deliver(script, (void*)"GS 675 7 1 1", ignored[i]) != NULL) {
                ok = 0;
            }
        }
        check(ok && h->count == 0, "kinds 0, -1, 8 and the 32-bit extremes do nothing",
              ok ? "sent a command" : "non-null result");
        record_bytes opaque;
        memset(opaque.bytes, 0xFF, sizeof opaque.bytes);
        ok = script_deliver(script, opaque.bytes, 6) == NULL &&
             script_deliver(script, opaque.bytes, 7) == NULL &&
             script_deliver(script, NULL, 5) == NULL;
        check(ok && h->count == 0, "kinds 6 and 7, and kind 5 with null, do nothing",
              ok ? "sent a command" : "non-null result");
    }

    /* A second object, with a resource path, is independent of the first. */
    {
        struct host* h2 = host_new(2);
        char path[] = "C:/panels/res";
        void* second = factory(h2, path);
        memset(path, 'x', sizeof path - 1); /* the path is copied, not kept */
        n = construction_commands("C:/panels/res", expectedText, expected);
        check_commands(h2, expected, n, "a second object with a path sends its own start-up");
        host_clear(h);
        host_clear(h2);
        if (second != NULL) {
            check_message(second, h2, "return=all", "myParam=");
            send_control_event(second, "1", "Out_07");
            check_one(h2, "GS 675 7 1 1", "the second object has its own output table");
            host_clear(h2);
            script_delete(second);
            const char* closing[] = {"GU 675", "AS"};
            check_commands(h2, closing, 2, "deleting the second object closes its own host");
        }
        check_none(h, "the first host heard nothing of the second object");
        check(h2->releases == 0 && h2->foreignKinds == 0 && h2->destructorCalls == 0,
              "the second host got only commands", "other kinds, hand-backs or deletion");
        free(h2);
        host_clear(h);
        send_control_event(script, "1", "Out_01");
        check_one(h, "GS 675 1 0 1", "the first object still works after the second is gone");
    }

    /* Destruction. */
    host_clear(h);
    script_delete(script);
    {
        const char* closing[] = {"GU 675", "AS"};
        check_commands(h, closing, 2, "destruction sends \"GU 675\" then \"AS\" and nothing else");
    }
    snprintf(detail, sizeof detail, "%u other kinds, %u hand-backs, %u destructor calls",
             (unsigned)h->foreignKinds, (unsigned)h->releases, (unsigned)h->destructorCalls);
    check(h->foreignKinds == 0 && h->releases == 0 && h->destructorCalls == 0,
          "the host got only commands and was never deleted", detail);
    free(h);

    /* A null host: the object works without sending anything (a send would have to go through
     * the null pointer, so getting through construction, commands and deletion shows it). */
    {
        void* lonely = factory(NULL, "");
        check(lonely != NULL, "factory with a null host returns an object", "null");
        if (lonely != NULL) {
            int ok = send_control_event(lonely, "1", "Out_07") == NULL &&
                     send_state_report(lonely, 675, 7, 1) == NULL &&
                     send_state_report(lonely, 675, 120, 1) == NULL &&
                     send_timer(lonely, 1) == NULL;
            check(ok, "a null host: presses, reports and timers send nothing", "non-null result");
            check_message(lonely, NULL, "myParam=quiet", NULL);
            check_message(lonely, NULL, "return=myParam", "myParam=quiet");
            script_delete(lonely);
            /* Reaching this line is the check: "AS" would have gone through the null host. */
            check(1, "a null host: deletion sends nothing, not even \"AS\"", "");
        }
    }
}

/* ---- Any script ------------------------------------------------------------------------- */

/* Delivers every kind at least once, with ids, records and texts that a script may or may not
 * know. Returns how many calls broke the kind table: a non-null result where null is the only
 * answer, or a script message's reply that did not yield null when handed back. */
static size_t deliver_every_kind(void* script) {
    static const char* const ids[] = {"Out_01", "In_101", "alm_1", "ActionAll", "AckAll", "", "x"};
    static const char* const messages[] = {"return=all", "_events", "_commands", "x=1", "", NULL};
    static const int32_t ignored[] = {0, -1, 8, INT32_MIN, INT32_MAX};
    size_t wrong = 0;
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; i++) {
        wrong += send_control_event(script, "1", ids[i]) != NULL;
        wrong += send_control_event(script, "0", ids[i]) != NULL;
    }
    wrong += send_state_report(script, 675, 1, 1) != NULL;
    wrong += send_state_report(script, 675, 101, 1) != NULL;
    wrong += send_state_report(script, 675, 101, 0) != NULL;
    wrong += send_state_report(script, 1, 1, 1) != NULL;
    for (size_t i = 0; i < sizeof messages / sizeof messages[0]; i++) {
        char* reply = script_deliver(script, (void*)messages[i], 3);
        if (reply != NULL) {
            wrong += script_deliver(script, reply, 5) != NULL;
        }
    }
    wrong += send_timer(script, 1) != NULL;
    wrong += send_timer(script, 7) != NULL;
    record_bytes opaque;
    memset(opaque.bytes, 0xFF, sizeof opaque.bytes);
    wrong += script_deliver(script, opaque.bytes, 6) != NULL;
    wrong += script_deliver(script, opaque.bytes, 7) != NULL;
    wrong += script_deliver(script, NULL, 5) != NULL;
    for (size_t i = 0; i < sizeof ignored / sizeof ignored[0]; i++) {
        wrong += script_deliver(script, (void*)"GS 675 7 1 1", ignored[i]) != NULL;
    }
    return wrong;
}

/* The contract of any script: creation, every kind, the hand-back of the host's answers, and
 * deletion with "AS" last; then the same life with a null host. */
static void run_any_script(factory_fn factory) {
    char detail[300];
    struct host* h = host_new(1);
    h->answersQueries = 1;
    void* script = factory(h, "");
    check(script != NULL, "factory returns an object", "null");
    if (script == NULL) {
        free(h);
        return;
    }
    size_t started = h->count + h->overflow;
    check(h->detaches == 0, "construction sends no \"AS\"", "\"AS\" during construction");

    size_t wrong = deliver_every_kind(script);
    snprintf(detail, sizeof detail, "%u calls answered other than the kind table says",
             (unsigned)wrong);
    check(wrong == 0, "every kind delivered: null where null is the answer, replies handed back",
          detail);
    check(h->detaches == 0, "no \"AS\" before deletion", "\"AS\" while the script was in use");

    script_delete(script);
    const char* last = h->count > 0 ? h->commands[h->count - 1] : "(none)";
    snprintf(detail, sizeof detail, "%u \"AS\", %u commands after the first, last \"%s\"%s",
             (unsigned)h->detaches, (unsigned)h->afterDetach, last,
             h->overflow != 0 ? " (some commands were not recorded)" : "");
    check(h->detaches == 1 && h->afterDetach == 0 && h->overflow == 0 && strcmp(last, "AS") == 0,
          "deletion sends \"AS\" once, as the last command", detail);
    snprintf(detail, sizeof detail, "%u answers, %u not handed back, %u stray hand-backs",
             (unsigned)h->answers, (unsigned)host_outstanding(h), (unsigned)h->strayReleases);
    check(host_outstanding(h) == 0 && h->strayReleases == 0,
          "every answer to \"TG\" and \"XI\" handed back exactly once", detail);
    snprintf(detail, sizeof detail, "%u other kinds, %u destructor calls",
             (unsigned)h->foreignKinds, (unsigned)h->destructorCalls);
    check(h->foreignKinds == 0 && h->destructorCalls == 0,
          "the host got only commands and hand-backs and was never deleted", detail);
    printf("note: %u commands at construction, %u in all, %u answers handed back\n",
           (unsigned)started, (unsigned)(h->count + h->overflow), (unsigned)h->answers);
    free(h);

    void* lonely = factory(NULL, "");
    check(lonely != NULL, "factory with a null host returns an object", "null");
    if (lonely != NULL) {
        wrong = deliver_every_kind(lonely);
        snprintf(detail, sizeof detail, "%u calls answered other than the kind table says",
                 (unsigned)wrong);
        check(wrong == 0, "a null host: every kind delivered, nothing sent", detail);
        script_delete(lonely);
        /* Reaching this line is the check: a command would have gone through the null host. */
        check(1, "a null host: deletion sends nothing, not even \"AS\"", "");
    }
}

int main(int argc, char** argv) {
    const int anyScript = argc == 3 && strcmp(argv[1], "--any-script") == 0;
    if (argc != 2 + anyScript || argv[argc - 1][0] == '-') {
        fprintf(stderr, "usage: %s [--any-script] MODULE\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    factory_fn factory = load_factory(argv[argc - 1]);
    check(factory != NULL, "the module exports load_tarn_client_script", "symbol not found");
    if (factory != NULL && anyScript) {
        run_any_script(factory);
    } else if (factory != NULL) {
        run(factory);
#if defined(_WIN64)
        check_unwinding(factory);
#endif
    }
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
