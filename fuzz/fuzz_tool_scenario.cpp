// Fuzz target: tarn-host's scenario reader. Every input is a scenario text. Read whole
// (parseScenario) and a line at a time (ScenarioReader, as run reads a file), it must give the
// same verdict and the same steps; an error is one line, shown escaped, naming the scenario.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/text_file.h"
#include "emulator/scenario.h"
#include "tool_text_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<tarn_host::Scenario> whole = tarn_host::parseScenario(text, "fz", error);
    if (!whole) {
        FUZZ_CHECK(error.rfind("fz:", 0) == 0, fuzz::shown(error));
        FUZZ_CHECK_SHOWN(error, false);
    }

    // As run reads a scenario file: a line at a time.
    tarn_host::ScenarioReader reader("fz");
    std::unique_ptr<tarn_host::TextFileReader> file = tarn_host::TextFileReader::ofText(text);
    std::optional<tarn_host::Step> step;
    std::string lineError;
    std::string line;
    size_t steps = 0;
    bool good = true;
    while (good && file->next(line)) {
        good = reader.read(line, step, lineError);
        steps += good && step ? 1 : 0;
    }
    if (!good) {
        FUZZ_CHECK_SHOWN(lineError, false);
    }
    FUZZ_CHECK(good == whole.has_value(),
               "whole: " + fuzz::shown(error) + ", by line: " + fuzz::shown(lineError));
    if (whole) {
        FUZZ_CHECK(whole->steps.size() == steps, std::to_string(steps));
    }
    return 0;
}
