// Fuzz target: tarn-host's transcript reader and the comparison of a run with a transcript.
// An input is a transcript file's text, then a NUL, then the run's crossings, one a line. A
// transcript compared with its own crossings is alike; compared with the run's, a difference is
// found exactly when the crossings differ, and its message shows both lines escaped.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text_file.h"
#include "emulator/transcript.h"
#include "tool_text_checks.h"

namespace {

std::vector<std::string> crossingsOf(const std::string& transcript) {
    std::unique_ptr<tarn_host::TextFileReader> file = tarn_host::TextFileReader::ofText(transcript);
    std::vector<std::string> lines;
    std::string line;
    while (tarn_host::nextTranscriptLine(*file, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::optional<std::string> compare(const std::string& transcript,
                                   const std::vector<std::string>& run) {
    std::unique_ptr<tarn_host::TextFileReader> file = tarn_host::TextFileReader::ofText(transcript);
    tarn_host::TranscriptComparison comparison("fz", *file);
    for (const std::string& line : run) {
        comparison.crossing(line);
    }
    return comparison.finish();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string transcript = input.substr(0, nul);
    std::vector<std::string> run;
    if (nul != std::string::npos) {
        std::string rest = input.substr(nul + 1);
        size_t start = 0;
        while (start < rest.size()) {
            size_t end = rest.find('\n', start);
            end = end == std::string::npos ? rest.size() : end;
            run.push_back(rest.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::vector<std::string> own = crossingsOf(transcript);
    const std::optional<std::string> self = compare(transcript, own);
    FUZZ_CHECK(!self, "a transcript differs from its own crossings: " + fuzz::shown(*self));

    const std::optional<std::string> difference = compare(transcript, run);
    FUZZ_CHECK(difference.has_value() == (own != run),
               "the comparison says " + (difference ? fuzz::shown(*difference) : "alike"));
    if (difference) {
        FUZZ_CHECK_SHOWN(*difference, true);
    }
    return 0;
}
