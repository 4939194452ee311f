// The syntax of the scenario language: one line read into a step, its word looked up in the
// table of steps and its arguments read by the word's fields (step_table.h). A line alone says
// nothing of the order of the steps; the reader checks that (scenario.h). The language is
// described in docs/tarn-host-run.md.
//
// Nothing here keeps a pointer to what it is given; a Step read holds copies.
#ifndef TARN_HOST_EMULATOR_SCENARIO_SYNTAX_H
#define TARN_HOST_EMULATOR_SCENARIO_SYNTAX_H

#include <cstddef>
#include <optional>
#include <string>

#include "emulator/step.h"
#include "emulator/step_table.h"

namespace tarn_host {

// What is wrong with a line: where (a column counted from 1) and what, not yet escaped.
struct SyntaxError {
    int column = 0;
    std::string message;
};

// Reads line number lineNumber: step receives the step it holds, nullopt for a blank or comment
// line. False, with error set, when it holds no step of the language.
bool readStepLine(const std::string& line, int lineNumber, std::optional<Step>& step,
                  SyntaxError& error);

// A field's value written alone, as a page gives it ("TG null" for a fault), read into step as a
// scenario line reads it, where nothing may follow it: nullopt when it is taken, else why not,
// one line with control characters escaped.
std::optional<std::string> readFieldText(const StepField& field, const std::string& text,
                                         Step& step);

// Why name is no instance name, and where in it (the byte from 0); nullopt when it is one.
struct NameFault {
    size_t at = 0;
    std::string message;
};
std::optional<NameFault> instanceNameFault(const std::string& name);

// The blanks between the words of a line.
bool isScenarioSpace(char c);

} // namespace tarn_host

#endif
