#include "serve/script_examples.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <optional>

#include "common/text_util.h"
#include "emulator/emulated_host.h"
#include "emulator/traffic.h"

namespace tarn_host {

namespace {

// The most of a reply read from the child, in bytes.
constexpr size_t LONGEST_READ = 64 * 1024;

// Whether text is UTF-8 without a character that is shown escaped (a control character, a
// bidirectional override): an example is put in a field as it is, so it must hold nothing else.
bool plainText(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const std::optional<uint32_t> c = decodeUtf8(text, at);
        if (!c || isEscapedCharacter(*c)) {
            return false;
        }
    }
    return true;
}

void addOnce(std::vector<std::string>& list, const std::string& word) {
    if (!word.empty() && plainText(word) && list.size() < MAX_EXAMPLES &&
        std::find(list.begin(), list.end(), word) == list.end()) {
        list.push_back(word);
    }
}

// In the child: the reply, written whole to out, then the end of the process (no destructor,
// no flush of what the parent buffered).
[[noreturn]] void answerInChild(ScriptModule& module, const std::string& resources, int out) {
    setpgid(0, 0);
    // What the script prints here would show twice on serve's terminal: it goes nowhere.
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
        dup2(nowhere, STDOUT_FILENO);
        dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
    Traffic traffic;
    EmulatedHost host(traffic);
    std::string reply;
    if (host.create(module, resources)) {
        reply = host.message("_commands").value_or(std::string());
    }
    size_t written = 0;
    while (written < reply.size()) {
        const ssize_t n = write(out, reply.data() + written, reply.size() - written);
        if (n <= 0 && errno != EINTR) {
            break;
        }
        written += n > 0 ? static_cast<size_t>(n) : 0;
    }
    _exit(0);
}

// What the child writes until it closes its end, ends or the limit passes.
std::string readChild(int in, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    std::string text;
    char buffer[4096];
    while (text.size() < LONGEST_READ) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd wait{in, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

} // namespace

std::vector<std::string> commandEntries(const std::string& reply) {
    std::vector<std::string> entries;
    size_t start = 0;
    while (start < reply.size()) {
        size_t end = reply.find_first_of("\n,", start);
        if (end == std::string::npos) {
            end = reply.size();
        }
        const size_t first = reply.find_first_not_of(" \t\r", start);
        const size_t last = reply.find_last_not_of(" \t\r", end - 1);
        if (first != std::string::npos && first < end && last != std::string::npos &&
            last >= first && last - first + 1 <= LONGEST_EXAMPLE) {
            addOnce(entries, reply.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return entries;
}

std::vector<std::string> askCommands(ScriptModule& module, const std::string& resources,
                                     std::chrono::milliseconds limit) {
    // What this process has buffered is written now, not a second time by a child that exits.
    std::cout.flush();
    std::fflush(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return {};
    }
    if (child == 0) {
        close(pipeEnds[0]);
        answerInChild(module, resources, pipeEnds[1]);
    }
    close(pipeEnds[1]);
    setpgid(child, child); // as the child does, whichever runs first
    const std::string reply = readChild(pipeEnds[0], limit);
    close(pipeEnds[0]);
    // Whatever the script left running in the child's group ends with it.
    kill(-child, SIGKILL);
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return commandEntries(reply);
}

nlohmann::json examplesJson(const std::map<std::string, Panel>& panels,
                            const std::vector<std::string>& messages) {
    std::vector<std::string> buttons;
    std::vector<std::string> others;
    for (const auto& [id, panel] : panels) {
        for (const Control& control : panel.layout().controls) {
            addOnce(control.type == "button" ? buttons : others, control.id);
        }
    }
    std::vector<std::string> controls = buttons;
    for (const std::string& id : others) {
        addOnce(controls, id);
    }
    return {{"press", controls.empty() ? std::string() : controls.front()},
            {"controls", controls},
            {"messages", messages}};
}

} // namespace tarn_host
