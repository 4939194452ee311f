// HostAnswer: the host's reply to one command, given beforehand instead of the one its model
// would give: a property read ("TG") or a control list ("XI") answered with a text, or with
// null; a layout ("PS") answered as loaded, or refused (null). A real host answers from its
// own panels, which the emulator's model may not match: "tarn-host capture scenario" writes
// the replies a real host gave as "answer" steps, so that a field session plays the same way
// here. An answer is for the next step that is no "answer", "expect" or other step that keeps
// the window; that step's commands take the answers of their word in the order given, and
// what it leaves unasked is dropped after it.
#ifndef TARN_HOST_EMULATOR_HOST_ANSWER_H
#define TARN_HOST_EMULATOR_HOST_ANSWER_H

#include <string>

namespace tarn_host {

struct HostAnswer {
    std::string command; // "TG", "XI" or "PS"
    bool null = false;   // answered null; else TG and XI with text, PS as loaded
    std::string text;
};

// How an answer is written after "answer": the command and how it is answered.
struct AnswerForm {
    const char* command; // "TG"
    const char* how;     // "null", "text" (the reply follows) or "loaded"
};
extern const AnswerForm ANSWER_FORMS[6];

// "TG null, TG text REPLY, ...": the forms, as a message lists them.
std::string answerForms();
// Whether an answer may be written so.
bool isAnswerForm(const std::string& command, const std::string& how);
// Whether a command is one an answer is given to.
bool isAnsweredCommand(const std::string& command);

} // namespace tarn_host

#endif
