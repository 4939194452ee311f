/*
 * Builds the benchmark inputs as strings. The parse texts and the long parameter are
 * function-local statics, so each is built once, on first use, and every later call returns the
 * same object.
 */
#include "bench_inputs.h"

namespace bench {

std::string controlList(int count) {
    std::string text;
    // Ten bytes per id is only a capacity hint; the string grows past it when the ids are longer.
    text.reserve(static_cast<size_t>(count) * 10);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) {
            text += ',';
        }
        text += "alm_" + std::to_string(i);
    }
    return text;
}

// For parts 2 the text is "head.p1.p2".
std::string dottedText(int parts) {
    std::string text = "head";
    for (int i = 1; i <= parts; ++i) {
        text += ".p" + std::to_string(i);
    }
    return text;
}

std::string scalingText(size_t size) {
    std::string text(size, 'x');
    // Dots fall at step, 2*step, ... 20*step, which stays within 20/21 of the size. For 1024: step
    // 48, dots at 48 up to 960.
    const size_t step = size / 21;
    for (size_t i = 1; i <= 20; ++i) {
        text[i * step] = '.';
    }
    return text;
}

const std::string& parseText40Dots() {
    static const std::string text = dottedText(40);
    return text;
}

const std::string& parseText1KB() {
    static const std::string text = scalingText(1024);
    return text;
}

const std::string& parseText1MB() {
    static const std::string text = scalingText(1024 * 1024);
    return text;
}

const std::string& longParameterMessage() {
    static const std::string text = "myParam=" + std::string(100, 'p');
    return text;
}

const std::vector<MessagePath>& messagePaths() {
    static const std::vector<MessagePath> paths = {
        {"message_return_all", "return=all", "myParam=abc"},
        {"message_myparam", "myParam=abc", "myParam=abc"},
        {"message_events", "_events", "myParam=abc"},
        {"message_return_all_long", "return=all", longParameterMessage()},
        {"message_return_myparam_long", "return=myParam", longParameterMessage()},
        {"message_myparam_long", longParameterMessage(), longParameterMessage()},
    };
    return paths;
}

} // namespace bench
