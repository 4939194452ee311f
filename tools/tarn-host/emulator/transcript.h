// Transcripts: the crossings of a run as lines of text, written by --record and compared by
// --compare (docs/golden-transcripts.md).
//
// A transcript line is a crossing as the run shows it, without colour, nested calls indented;
// notes, warnings and checks are left out. The run's resource path is written "<resources>"
// where it stands as a path, so that a transcript does not depend on where it was made.
// Recording and comparing go along with the run, a crossing at a time: neither the run's
// traffic nor the transcript is held whole.
#ifndef TARN_HOST_EMULATOR_TRANSCRIPT_H
#define TARN_HOST_EMULATOR_TRANSCRIPT_H

#include <optional>
#include <string>

#include "common/text_file.h"
#include "emulator/traffic.h"

namespace tarn_host {

// The transcript file's first line.
extern const char* const TRANSCRIPT_HEADER;

// The transcript line of a traffic entry; nullopt for an entry that is no crossing.
std::optional<std::string> transcriptLine(const TrafficEntry& entry,
                                          const std::string& resourcePath);

// The next crossing of a transcript file: comments ('#') and blank lines skipped, a '\r'
// before the line end dropped. False at the end of the file, or on a read error, which
// file.error() then names.
bool nextTranscriptLine(TextFileReader& file, std::string& line);

// Compares the crossings of a run, one at a time as they happen, with a transcript file read
// along with them. The file must outlive the comparison.
class TranscriptComparison {
public:
    // name names the transcript in the message about a difference.
    TranscriptComparison(std::string name, TextFileReader& expected)
        : name_(std::move(name)), expected_(expected) {}

    // The run's next crossing.
    void crossing(const std::string& actual);

    // At the end of the run: where the traffic first differs from the transcript ("the traffic
    // differs from NAME at crossing N of M:" and the two lines, or where one side ends, "the
    // transcript ends after N crossings" or "the run ended after N crossings"); nullopt when
    // alike. Reads the rest of the transcript to count its crossings; a read error is left in
    // the file's error().
    std::optional<std::string> finish();

private:
    std::string name_;
    TextFileReader& expected_;
    size_t compared_ = 0; // crossings of the run compared so far
    bool transcriptEnded_ = false;
    std::optional<std::string> expectedLine_; // the transcript's line where the run differs
    std::optional<std::string> actualLine_;   // the run's line where it differs
    size_t differsAt_ = 0;                    // 1-based; 0 while alike
};

} // namespace tarn_host

#endif
