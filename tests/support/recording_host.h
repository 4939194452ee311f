// RecordingHost: a panel host for tests that records everything a script sends it.
//
// It records every command text (KIND_COMMAND) and every reply handed back (KIND_RELEASE) in
// the order they arrive, answers "PS", "TG" and "XI" with texts a test sets up, and owns the
// replies it gives out. A hand-back of a pointer it never gave out, or a second hand-back of
// the same pointer, fails the running test; so does a reply to "TG" or "XI" never handed back
// (checked when the host is destroyed, or on demand with outstandingReplies()). Replies to any
// other command ("PS" above all) are only ever tested by the script: handing one back fails.
// Replies handed back stay allocated, overwritten with '#', until the host is destroyed, so
// that a second hand-back is always recognised and a script reading a reply after handing it
// back reads garbage.
#ifndef TARN_TESTS_RECORDING_HOST_H
#define TARN_TESTS_RECORDING_HOST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tarn_client_callback.h"

class RecordingHost : public tarn_client_callback {
public:
    // What the host answers for a command: a text (copied into a fresh reply) or no reply.
    using Answerer = std::function<std::optional<std::string>(const std::string& command)>;

    ~RecordingHost() override {
        EXPECT_TRUE(given_.empty()) << given_.size() << " host replies were never handed back";
        for (std::set<char*>* replies : {&given_, &kept_, &returned_}) {
            for (char* reply : *replies) {
                std::free(reply);
            }
        }
    }

    char* deliver(void* data, tarn_kind kind) override {
        if (kind == KIND_RELEASE) {
            char* reply = static_cast<char*>(data);
            if (reply == nullptr) {
                released.push_back("<null>");
                return nullptr;
            }
            // Read only pointers this host gave out and still owns.
            released.push_back(given_.count(reply) != 0 ? std::string(reply) : "<invalid>");
            if (given_.erase(reply) == 0) {
                ADD_FAILURE() << (returned_.count(reply) != 0 ? "a reply was handed back twice: "
                                  : kept_.count(reply) != 0
                                      ? "a reply that is never to be handed back was: "
                                      : "a pointer the host never gave out was handed back: ")
                              << static_cast<void*>(reply);
                return nullptr;
            }
            std::memset(reply, '#', std::strlen(reply));
            returned_.insert(reply);
            return nullptr;
        }
        if (kind != KIND_COMMAND) {
            ADD_FAILURE() << "the script sent kind " << kind << " to its host";
            return nullptr;
        }
        std::string command =
            data == nullptr ? std::string("<null>") : std::string(static_cast<const char*>(data));
        commands.push_back(command);
        if (onCommand) {
            onCommand(command);
        }
        std::optional<std::string> answer = answerFor(command);
        if (!answer) {
            return nullptr;
        }
        char* reply = static_cast<char*>(std::malloc(answer->size() + 1));
        std::memcpy(reply, answer->c_str(), answer->size() + 1);
        const bool handedBack =
            command.compare(0, 2, "TG") == 0 || command.compare(0, 2, "XI") == 0;
        (handedBack ? given_ : kept_).insert(reply);
        return reply;
    }

    // Answers for a command word ("PS", "TG", "XI"); a specific command text wins over the word.
    void answer(const std::string& wordOrCommand, std::optional<std::string> reply) {
        answers_.push_back({wordOrCommand, std::move(reply)});
    }

    size_t outstandingReplies() const { return given_.size(); }
    void clear() {
        commands.clear();
        released.clear();
    }

    std::vector<std::string> commands;
    std::vector<std::string> released; // texts of the replies handed back, "<null>" for null
    Answerer answerer;                 // consulted first when set
    std::function<void(const std::string&)> onCommand;

private:
    std::optional<std::string> answerFor(const std::string& command) {
        if (answerer) {
            return answerer(command);
        }
        const std::optional<std::string>* byWord = nullptr;
        for (const auto& entry : answers_) {
            if (entry.first == command) {
                return entry.second;
            }
            if (byWord == nullptr && command.compare(0, entry.first.size(), entry.first) == 0 &&
                entry.first.size() == 2) {
                byWord = &entry.second;
            }
        }
        if (byWord != nullptr) {
            return *byWord;
        }
        return std::nullopt;
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> answers_;
    std::set<char*> given_;    // replies to "TG" and "XI" not yet handed back
    std::set<char*> kept_;     // replies to other commands, never to be handed back
    std::set<char*> returned_; // replies handed back, kept until the host dies
};

#endif
