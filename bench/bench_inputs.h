// The inputs of the benchmarks: control lists, message texts and the texts the parse is timed on.
#ifndef TARN_BENCH_INPUTS_H
#define TARN_BENCH_INPUTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// "alm_1,alm_2,...,alm_<count>": the host's reply to "XI '1' 'alm_'".
std::string controlList(int count);

// "head.p1.p2...p<parts>": more dotted parts than a parse splits (32) when parts > 32.
std::string dottedText(int parts);

// A text of exactly size bytes with 20 dots spread over it and no '=': the parse scans all of it.
std::string scalingText(size_t size);

// The parse's texts, made once.
const std::string& parseText40Dots();
const std::string& parseText1KB();
const std::string& parseText1MB();

// A parameter longer than any text a tarn_string keeps inside itself.
const std::string& longParameterMessage();

// A script-message path: the message timed, after the message that sets the script up.
struct MessagePath {
    std::string name;
    std::string text;
    std::string setUp;
};
const std::vector<MessagePath>& messagePaths();

} // namespace bench

#endif
