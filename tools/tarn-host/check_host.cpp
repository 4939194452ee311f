/*
 * Runs a script object under watch. ScriptDriver makes each call into the script (the factory,
 * notifications and the deletion) and brackets it with CheckHost::begin and end. CheckHost answers
 * the script's commands and hand-backs and notes each breach in problem lists that keep only their
 * first entries. begin and end nest by depth, so only the outermost call sets the phase; when that
 * call ends, the host either reports the replies still out or has the ledger reclaim them all.
 * Texts from the script are measured by safeTextLength, which copies memory through the kernel so
 * that an unreadable byte gives an error, not a fault.
 */
#include "check_host.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "check_form.h"
#include "command_parser.h"
#include "host_records.h"
#include "text_util.h"

namespace tarn_host {

namespace {

// Problem lists keep their first entries; a long run that breaks the same rule a million times
// must not grow the host's memory.
constexpr size_t KEPT_PROBLEMS = 64;

// Once the list holds KEPT_PROBLEMS entries, later texts are dropped without being counted.
void addProblem(std::vector<std::string>& list, std::string text) {
    if (list.size() < KEPT_PROBLEMS) {
        list.push_back(std::move(text));
    }
}

size_t pageSize() {
    // Read from sysconf on the first call and kept; all the page arithmetic in this file rests on
    // it.
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// This process's id, asked for once per process (a child forked later asks again), since a
// long run reads millions of texts through it.
pid_t selfId() {
    static pid_t self = [] {
        // The atfork child handler refreshes the cached id in a forked child, whose getpid
        // differs; the handler is registered only once, on the first call.
        pthread_atfork(nullptr, nullptr, [] { self = getpid(); });
        return getpid();
    }();
    return self;
}

// Copies want bytes at address into chunk through a pipe of this process: the write fails
// with EFAULT when any of them is unreadable. For where process_vm_readv is missing (ENOSYS),
// as under qemu-user; a process forked later makes a pipe of its own, so that a child the
// module forked never reads what another process wrote.
ssize_t readThroughPipe(uintptr_t address, char* chunk, size_t want) {
    static int ends[2] = {-1, -1};
    static pid_t owner = 0;
    // A mismatch with selfId means either first use or a fork since the pipe was made; the
    // inherited ends are closed so that parent and child never share one pipe.
    if (owner != selfId()) {
        if (ends[0] >= 0) {
            close(ends[0]);
            close(ends[1]);
        }
        if (pipe(ends) != 0) {
            ends[0] = ends[1] = -1;
            return -1;
        }
        owner = selfId();
    }
    // The kernel reads the source bytes inside write, so an unreadable address makes write fail
    // instead of faulting this process.
    ssize_t written = write(ends[1], reinterpret_cast<const void*>(address), want);
    if (written <= 0) {
        return -1;
    }
    // Drains exactly what was written, so the next call starts with an empty pipe; a failed read
    // counts as unreadable.
    size_t got = 0;
    while (got < static_cast<size_t>(written)) {
        ssize_t n = read(ends[0], chunk + got, static_cast<size_t>(written) - got);
        if (n <= 0) {
            return -1;
        }
        got += static_cast<size_t>(n);
    }
    return written;
}

std::string pointerText(const void* pointer) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return buffer;
}

// A text for a reason line: escaped, and cut short when long.
std::string shortText(const std::string& text) {
    constexpr size_t SHOWN = 48;
    if (text.size() <= SHOWN) {
        return quoteText(text);
    }
    // Example: a 100-byte text shows its first 48 bytes quoted, then "... (100 bytes)".
    return quoteText(text.substr(0, SHOWN)) + "... (" + std::to_string(text.size()) + " bytes)";
}

} // namespace

// Copies the text into a local chunk before searching it, so the NUL search only touches bytes the
// kernel has already read successfully; the length counts the bytes before the NUL.
std::optional<size_t> safeTextLength(const void* pointer, size_t limit) {
    if (pointer == nullptr) {
        return std::nullopt;
    }
    const pid_t self = selfId();
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    size_t length = 0;
    char chunk[4096];
    // length can pass limit by up to one chunk before the loop stops. Example: with limit 10 and a
    // first chunk of 4096 bytes without a NUL, length becomes 4096 and the loop ends with nullopt.
    while (length <= limit) {
        // Read up to the end of the page, so that a readable text ending just before an
        // unreadable page is read whole.
        size_t toPageEnd = pageSize() - (address % pageSize());
        // Example: with 4096-byte pages and an address 16 bytes below a page boundary, want is 16;
        // later rounds start page-aligned and read at most 4096 bytes.
        size_t want = toPageEnd < sizeof chunk ? toPageEnd : sizeof chunk;
        struct iovec local = {chunk, want};
        struct iovec remote = {reinterpret_cast<void*>(address), want};
        // Set for the rest of the process once process_vm_readv reports ENOSYS; from then on every
        // read goes through the pipe. Any other failure, such as an unreadable page, ends the
        // measure with nullopt.
        static bool noProcessRead = false;
        ssize_t got = -1;
        if (!noProcessRead) {
            got = process_vm_readv(self, &local, 1, &remote, 1, 0);
            noProcessRead = got < 0 && errno == ENOSYS;
        }
        if (noProcessRead) {
            got = readThroughPipe(address, chunk, want);
        }
        if (got <= 0) {
            return std::nullopt;
        }
        const void* nul = std::memchr(chunk, 0, static_cast<size_t>(got));
        if (nul != nullptr) {
            length += static_cast<size_t>(static_cast<const char*>(nul) - chunk);
            // A NUL found in a late chunk still fails when the text before it is longer than
            // limit.
            return length <= limit ? std::optional<size_t>(length) : std::nullopt;
        }
        length += static_cast<size_t>(got);
        address += static_cast<size_t>(got);
    }
    return std::nullopt;
}

CheckHost::~CheckHost() = default;

// A begin while another call is open leaves the phase as the outer call set it.
void CheckHost::begin(Phase phase) {
    if (depth_++ == 0) {
        phase_ = phase;
    }
}

// Only the outermost end does any work. In forgetReplies mode the ledger reclaims every reply and
// nothing is reported outstanding; otherwise the replies still live are reported. A finished
// deletion turns the phase into Gone, which crossing() counts against.
void CheckHost::end() {
    if (--depth_ > 0) {
        return;
    }
    if (forgetReplies_) {
        if (ledger_.givenCount() != 0) {
            ledger_.reclaimAll();
        }
    } else {
        checkOutstanding();
    }
    phase_ = phase_ == Phase::Destroying ? Phase::Gone : Phase::Idle;
}

void CheckHost::checkOutstanding() {
    // Each reply given during this call and still live is reported once. Clearing the list keeps
    // it from being reported again, though it stays in live_ until it is handed back.
    for (const auto& [pointer, origin] : givenThisCall_) {
        if (live_.count(pointer) != 0) {
            addProblem(replyProblems_, "the reply to " + shortText(origin) +
                                           " was not handed back before the call that asked "
                                           "for it returned");
        }
    }
    givenThisCall_.clear();
}

char* CheckHost::give(const std::string& reply, const std::string& origin) {
    // The ledger holds the text and returns its pointer. The host tracks it only when replies are
    // checked, so in forgetReplies mode live_ and givenThisCall_ stay empty.
    char* pointer = ledger_.give(reply, origin);
    if (!forgetReplies_) {
        givenThisCall_.push_back({pointer, origin});
        live_.insert(pointer);
    }
    return pointer;
}

void CheckHost::crossing(const std::string& what) {
    // Gone is tested first, so a crossing after the deletion yields one problem, not two, even
    // after "AS".
    if (phase_ == Phase::Gone) {
        ++afterGone_;
        addProblem(detachProblems_, what + " arrived after the deletion had returned");
    } else if (detachCount_ > 0) {
        addProblem(detachProblems_, what + " was sent after \"AS\"");
    }
}

char* CheckHost::deliver(void* data, tarn_kind kind) {
    ++crossings_;
    // Only commands and releases are served. Any other kind is noted both as a crossing and as a
    // form problem, and gets null.
    if (kind == KIND_COMMAND) {
        return command(data);
    }
    if (kind == KIND_RELEASE) {
        release(data);
        return nullptr;
    }
    crossing("kind " + std::to_string(kind));
    addProblem(formProblems_, "the script sent kind " + std::to_string(kind) +
                                  " to the host (a script sends only kinds 0 and 5)");
    return nullptr;
}

char* CheckHost::command(const void* data) {
    ++commandCount_;
    if (data == nullptr) {
        crossing("a null command");
        addProblem(formProblems_, "a command with a null text");
        return nullptr;
    }
    // Commands up to 1 << 24 bytes are measured; a longer one, or one running into unreadable
    // memory, is reported as unreadable.
    constexpr size_t LONGEST_COMMAND = size_t(1) << 24;
    std::optional<size_t> length = safeTextLength(data, LONGEST_COMMAND);
    if (!length) {
        crossing("an unreadable command");
        addProblem(formProblems_, "a command text that is no readable NUL-terminated text (" +
                                      pointerText(data) + ")");
        return nullptr;
    }
    // Copied once its length is known, so no later check reads the script's memory again.
    std::string text(static_cast<const char*>(data), *length);
    crossing("command " + shortText(text));
    if (keepCommands_) {
        commands_.push_back({text, phase_});
        CommandForm form = judgeCommandForm(text);
        if (!form.problem.empty()) {
            addProblem(formProblems_, shortText(text) + ": " + form.problem);
        }
    }
    // crossing() ran before detachCount_ grows, so this "AS" is not itself flagged as sent after
    // "AS"; a second one is.
    if (text == "AS") {
        ++detachCount_;
        if (phase_ == Phase::Destroying) {
            detachedInDeletion_ = true;
        } else {
            addProblem(detachProblems_, std::string("\"AS\" was sent ") +
                                            (phase_ == Phase::Creating ? "during the factory call"
                                                                       : "outside the deletion"));
        }
        return nullptr;
    }
    if (text.compare(0, 3, "PS ") == 0) {
        // Only null or not counts for "PS"; a token that is never freed.
        return const_cast<char*>(ledger_.token("loaded"));
    }
    // replyCommands_ counts "TG" and "XI" even when the parse fails; a malformed one, like every
    // other word, gets null.
    bool tg = text.compare(0, 3, "TG ") == 0;
    bool xi = text.compare(0, 3, "XI ") == 0;
    if (!tg && !xi) {
        return nullptr;
    }
    ++replyCommands_;
    ParsedCommand parsed = parseCommand(text);
    if (!parsed.ok()) {
        return nullptr;
    }
    if (tg) {
        // "property=value", naming the property asked for; for "all" a list of pairs.
        const std::string& property = parsed.texts[2];
        // Example: TG 'p' 'c' 'width' gets "width=1".
        return give(property == "all" ? "text=,value=1" : property + "=1", text);
    }
    // Three matching controls, named by the prefix asked for.
    const std::string& prefix = parsed.texts[1];
    // Example: XI 'p' 'btn' gets "btn1,btn2,btn3".
    return give(prefix + "1," + prefix + "2," + prefix + "3", text);
}

void CheckHost::release(const void* data) {
    // A null hand-back is only counted, not reported as a breach.
    if (data == nullptr) {
        crossing("a hand-back of null");
        ++nullReleases_;
        return;
    }
    crossing("a hand-back of " + pointerText(data));
    std::string text;
    std::string origin;
    // Only a freed reply leaves live_; in every other outcome the pointer is left alone and a
    // reply problem is noted.
    switch (ledger_.takeBack(data, text, origin)) {
    case ReplyLedger::TakeBack::Freed:
        live_.erase(data);
        return;
    case ReplyLedger::TakeBack::Twice:
        addProblem(replyProblems_, "the reply to " + shortText(origin) + " was handed back twice");
        return;
    case ReplyLedger::TakeBack::NotAReply:
        addProblem(replyProblems_,
                   "the result of \"PS\" was handed back, though it is only tested for null");
        return;
    case ReplyLedger::TakeBack::NeverGiven:
        addProblem(replyProblems_,
                   "a pointer the host never gave out was handed back (" + pointerText(data) + ")");
        return;
    }
}

// Used in problem texts; the strings it includes go through shortText, so a long one is cut to 48
// bytes.
std::string Notification::describe() const {
    switch (kind) {
    case Kind::StateReport:
        return "state report (device " + std::to_string(device) + ", index " +
               std::to_string(index) + ", state " + std::to_string(state) + ")";
    case Kind::ControlEvent:
        return "control event " + shortText(id) + " event " + shortText(event) + " message " +
               shortText(message);
    case Kind::Message:
        return "script message " + shortText(text);
    case Kind::Timer:
        return "timer " + std::to_string(timer);
    case Kind::Kind6:
        return "kind 6";
    case Kind::Kind7:
        return "kind 7";
    case Kind::ReleaseNull:
        return "kind 5 with null";
    case Kind::Raw:
        return "kind " + std::to_string(rawKind);
    }
    return "notification";
}

ScriptDriver::~ScriptDriver() {
    // Goes through destroy, so a deletion from the destructor still runs in a Destroying phase.
    if (object_ != nullptr) {
        destroy();
    }
}

bool ScriptDriver::create(const char* path) {
    if (host_ != nullptr) {
        // The factory runs in a Creating phase, so an "AS" sent from within it is reported.
        host_->begin(CheckHost::Phase::Creating);
    }
    object_ = factory_(host_, path);
    if (host_ != nullptr) {
        host_->end();
    }
    return object_ != nullptr;
}

// Every call into the script goes through here. When there is a host, it checks outstanding
// replies as each outermost call returns.
char* ScriptDriver::call(void* data, tarn_kind kind) {
    if (host_ != nullptr) {
        host_->begin(CheckHost::Phase::Calling);
    }
    char* result = object_->deliver(data, kind);
    if (host_ != nullptr) {
        host_->end();
    }
    return result;
}

char* ScriptDriver::raw(void* data, tarn_kind kind) {
    return call(data, kind);
}

char* ScriptDriver::send(const Notification& n, std::optional<std::string>* reply) {
    if (reply != nullptr) {
        reply->reset();
    }
    char* result = nullptr;
    tarn_kind kind = 0;
    switch (n.kind) {
    case Notification::Kind::StateReport: {
        // Each record lives on this frame only for the call, so the script cannot keep it past the
        // call.
        tarn_state_report_record record{n.device, 0, n.index, n.state};
        kind = KIND_STATE_REPORT;
        result = call(&record, kind);
        break;
    }
    case Notification::Kind::ControlEvent: {
        HostControlEvent event(n.id, n.event, n.message, 1);
        kind = KIND_CONTROL_EVENT;
        result = call(event.record(), kind);
        break;
    }
    case Notification::Kind::Message: {
        // A copy gives the script a buffer the driver owns, so the identity test below can tell
        // when the reply is the input text itself.
        std::string text = n.text;
        kind = KIND_SCRIPT_MESSAGE;
        result = call(text.data(), kind);
        if (result == nullptr) {
            return nullptr;
        }
        if (result == text.data()) {
            addProblem(resultProblems_, "the reply to " + n.describe() +
                                            " is the host's own message text, not a new text");
            return result;
        }
        // Replies up to 1 << 26 bytes are measured. A reply that fails is noted and returned
        // without the kind 5 hand-back.
        constexpr size_t LONGEST_REPLY = size_t(1) << 26;
        std::optional<size_t> length = safeTextLength(result, LONGEST_REPLY);
        if (!length) {
            addProblem(resultProblems_, "the reply to " + n.describe() +
                                            " is no readable NUL-terminated text (" +
                                            pointerText(result) + ")");
            return result;
        }
        if (reply != nullptr) {
            *reply = std::string(result, *length);
        }
        // The hand-back is a call of its own, with its own begin and end. The result returned
        // below has been handed back by then.
        char* released = call(result, KIND_RELEASE);
        ++repliesHandedBack_;
        if (released != nullptr) {
            addProblem(resultProblems_, "handing back the reply to " + n.describe() +
                                            " with kind 5 gave a non-null result");
        }
        return result;
    }
    case Notification::Kind::Timer:
        kind = KIND_TIMER;
        // The timer id travels in the pointer value itself, not behind it.
        result = call(reinterpret_cast<void*>(static_cast<intptr_t>(n.timer)), kind);
        break;
    case Notification::Kind::Kind6:
    case Notification::Kind::Kind7: {
        std::vector<unsigned char> record = n.record;
        kind = n.kind == Notification::Kind::Kind6 ? KIND_6 : KIND_7;
        // An empty record is sent as null, not as a pointer to zero bytes.
        result = call(record.empty() ? nullptr : record.data(), kind);
        break;
    }
    case Notification::Kind::ReleaseNull:
        kind = KIND_RELEASE;
        result = call(nullptr, kind);
        break;
    case Notification::Kind::Raw:
        kind = n.rawKind;
        result = call(n.rawData, kind);
        break;
    }
    if (result != nullptr) {
        addProblem(resultProblems_,
                   n.describe() + " gave a non-null result (" + pointerText(result) + ")");
    }
    return result;
}

void ScriptDriver::destroy() {
    if (host_ != nullptr) {
        host_->begin(CheckHost::Phase::Destroying);
    }
    delete object_;
    // Cleared before end(), so the destructor will not delete the object again; end() then turns
    // Destroying into Gone.
    object_ = nullptr;
    if (host_ != nullptr) {
        host_->end();
    }
}

GuardedBlock::GuardedBlock(size_t size) {
    // Example with 4096-byte pages and size 20: pages is 1 and length_ is 8192. The second page is
    // the guard, and data starts at 4096 - 24 = 4072, so an access past the 24 rounded bytes
    // faults.
    size_t pages = (size + pageSize() - 1) / pageSize();
    if (pages == 0) {
        // A size of 0 still maps one data page; data then points right at the guard page.
        pages = 1;
    }
    // One page more, never accessible, right after the data.
    length_ = (pages + 1) * pageSize();
    void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // On failure data_ stays null, ok() is false, and the access methods do nothing.
    if (map == MAP_FAILED) {
        length_ = 0;
        return;
    }
    base_ = static_cast<unsigned char*>(map);
    mprotect(base_ + pages * pageSize(), pageSize(), PROT_NONE);
    // The data ends where the guard page begins (8-byte aligned for the records' fields).
    size_t start = pages * pageSize() - ((size + 7) & ~size_t(7));
    data_ = base_ + start;
}

GuardedBlock::~GuardedBlock() {
    if (base_ != nullptr) {
        munmap(base_, length_);
    }
}

void GuardedBlock::readOnly() {
    if (base_ != nullptr) {
        // Covers every page but the guard page, which stays PROT_NONE.
        mprotect(base_, length_ - pageSize(), PROT_READ);
    }
}

void GuardedBlock::noAccess() {
    if (base_ != nullptr) {
        mprotect(base_, length_ - pageSize(), PROT_NONE);
    }
}

void GuardedBlock::readWrite() {
    if (base_ != nullptr) {
        mprotect(base_, length_ - pageSize(), PROT_READ | PROT_WRITE);
    }
}

void* unreadablePointer() {
    // One PROT_NONE page, mapped on first use and never unmapped. The pointer lies 16 bytes in, so
    // small offsets from it stay inside that page. It is null if the mapping failed.
    static void* page = [] {
        void* map = mmap(nullptr, pageSize(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return map == MAP_FAILED ? nullptr : map;
    }();
    return page != nullptr ? static_cast<char*>(page) + 16 : nullptr;
}

} // namespace tarn_host
