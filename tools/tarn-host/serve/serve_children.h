// serve's children: the work tarn-host serve does in child processes with a time limit
// (process/isolation.h), apart from its session: a script of the module's own asked "_commands"
// for the page's examples (script_examples.h) or described for the panel coverage
// (coverage_question.h), and "tarn-host run" replaying the recording (replay.h). All are children
// among others (ChildOptions::amongOthers): serve ends them itself when it stops, and its Ctrl-C
// stays its own.
//
// POSIX (serve_children_posix.cpp): the child is a fork, which asks the module loaded in serve
// already (its output going nowhere), or replaces itself with the program. Windows
// (serve_children_windows.cpp): the child is tarn-host-serve.exe started again, in a job of its
// own, with CHILD_OPTION and what to do; its main hands that command line to runServeChild,
// which loads the module file itself (the private copy serve loaded), or starts the program in
// its place and passes on its exit status. The answers to a question are made by answerOf
// (serve_children.cpp) on both.
#ifndef TARN_HOST_SERVE_SERVE_CHILDREN_H
#define TARN_HOST_SERVE_SERVE_CHILDREN_H

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "module/script_module.h"
#include "process/isolation.h"

namespace tarn_host {

// The first argument of a serve child started afresh (Windows), followed by "examples",
// "describe" or "program".
constexpr const char* CHILD_OPTION = "--serve-child";

// The exit status of a program child that could not start its program, and the line it writes.
constexpr int CANNOT_START = 127;
constexpr const char* CANNOT_START_LINE = "tarn-host serve: cannot start tarn-host run\n";

// What serve asks a script of its own: its reply to "_commands" ("" for none), or its
// description for the panel coverage as a coverage record's line (coverage/record_json.h).
enum class ScriptQuestion { Commands, Description };

// The answer to question of a script made from module (resources given to its factory) on a
// host of its own, whose traffic is shown nowhere. What the children run.
std::string answerOf(ScriptQuestion question, ScriptModule& module, const std::string& resources);

// question asked in a child, whose output goes nowhere; its one record is the answer.
ChildEnd askInChild(ScriptQuestion question, ScriptModule& module, const std::string& resources,
                    std::chrono::milliseconds limit);

// command (a program and its arguments) in a child; its output is the program's.
ChildEnd runProgramInChild(const std::vector<std::string>& command, std::chrono::milliseconds limit,
                           const ChildOptions& options);

// Windows: in tarn-host-serve.exe started as a serve child (args[0] is CHILD_OPTION), does the
// child's work and gives its exit status. nullopt for any other command line, and on POSIX.
std::optional<int> runServeChild(const std::vector<std::string>& args);

} // namespace tarn_host

#endif
