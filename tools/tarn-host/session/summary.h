// The line of counts that ends every session of run and serve, on standard output, and on
// standard error a line for each kind of failure.
#ifndef TARN_HOST_SESSION_SUMMARY_H
#define TARN_HOST_SESSION_SUMMARY_H

#include <cstddef>

namespace tarn_host {

struct SessionCounts {
    size_t crossings = 0;
    size_t warnings = 0;
    size_t warningsExpected = 0; // of them, those held "expect warnings" steps accounted for
    size_t violations = 0;
    size_t held = 0;
    size_t failed = 0;
    bool differs = false; // the traffic differs from the transcript it was compared with
};

struct SummaryStyle {
    bool strict = false; // --strict: warnings no expectation accounted for fail, and are said to
    // "N of M expectations held" also when there were none (run; serve leaves it out then)
    bool alwaysCountExpectations = true;
    // a line on standard error for each kind of failure (run: its exit status depends on them)
    bool failureLines = true;
};

void printSummary(const SessionCounts& counts, const SummaryStyle& style);

} // namespace tarn_host

#endif
