/*
 * Holds the six forms an "answer" step may take, as command and how, and looks commands and forms
 * up in that table. answerForms joins the forms into one text for messages.
 */
#include "emulator/host_answer.h"

namespace tarn_host {

const AnswerForm ANSWER_FORMS[6] = {
    {"TG", "text"}, {"TG", "null"},   {"XI", "text"},
    {"XI", "null"}, {"PS", "loaded"}, {"PS", "null"},
};

std::string answerForms() {
    std::string forms;
    for (const AnswerForm& form : ANSWER_FORMS) {
        // A text form gets " REPLY" added, and every form but the first gets ", " in front, so the
        // result is "TG text REPLY, TG null, XI text REPLY, XI null, PS loaded, PS null".
        forms += (forms.empty() ? "" : ", ") + std::string(form.command) + " " + form.how +
                 (std::string(form.how) == "text" ? " REPLY" : "");
    }
    return forms;
}

// Both parts must match one row exactly, case included: "PS loaded" passes, but "PS text" and "ps
// null" do not.
bool isAnswerForm(const std::string& command, const std::string& how) {
    for (const AnswerForm& form : ANSWER_FORMS) {
        if (command == form.command && how == form.how) {
            return true;
        }
    }
    return false;
}

bool isAnsweredCommand(const std::string& command) {
    for (const AnswerForm& form : ANSWER_FORMS) {
        if (command == form.command) {
            return true;
        }
    }
    return false;
}

} // namespace tarn_host
