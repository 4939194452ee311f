// Fuzz target: "tarn-host capture scenario" (tools/tarn-host/capture/command/capture_scenario.h)
// on a piece of a capture. An input is the bytes of a piece file, taken as untrusted: whatever
// they hold, what is written is a scenario that run reads without an error, every line of it a
// step or a comment, with nothing a terminal would obey.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_cursor.h"
#include "capture/command/capture_scenario.h"
#include "emulator/scenario.h"
#include "tool_text_checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::keepReportChannel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarn_host::CaptureCursor cursor;
    std::string why;
    if (!cursor.openBytes(std::vector<unsigned char>(data, data + size), why)) {
        return 0;
    }
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&buffer, &length);
    if (out == nullptr) {
        return 0;
    }
    const tarn_host::CaptureScenarioCounts counts = tarn_host::writeCaptureScenario(cursor, out);
    std::fclose(out);
    const std::string text(buffer, length);
    std::free(buffer);
    FUZZ_CHECK_SHOWN(text, true);
    std::string error;
    const std::optional<tarn_host::Scenario> scenario = tarn_host::parseScenario(text, "fz", error);
    FUZZ_CHECK(scenario.has_value(), fuzz::shown(error));
    // The fault that silences the device, then a step for each one counted.
    FUZZ_CHECK(scenario->steps.size() >= counts.steps + 1, std::to_string(counts.steps));
    return 0;
}
