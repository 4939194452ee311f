// Transcripts: the crossings of a run as lines of text, written by --record and compared by
// --compare (docs/golden-transcripts.md).
//
// A transcript line is a crossing as the run shows it, without colour, nested calls indented;
// notes, warnings and checks are left out. The run's resource path is written "<resources>"
// where it stands as a path, so that a transcript does not depend on where it was made.
#ifndef TARN_HOST_RUN_TRANSCRIPT_H
#define TARN_HOST_RUN_TRANSCRIPT_H

#include <optional>
#include <string>
#include <vector>

#include "run/traffic.h"

namespace tarn_host {

// The transcript file's first line.
extern const char* const TRANSCRIPT_HEADER;

// The crossings of the traffic as transcript lines.
std::vector<std::string> transcriptOf(const Traffic& traffic, const std::string& resourcePath);

// A transcript file: the header, then each line with its line end.
std::string transcriptText(const std::vector<std::string>& lines);

// The crossings a transcript file holds: its lines without comments ('#') and blank lines,
// a '\r' before the line end dropped.
std::vector<std::string> readTranscript(const std::string& text);

// Where the traffic of a run (actual) first differs from a transcript named name (expected):
// "the traffic differs from NAME at crossing N of M:" and the two lines; nullopt when alike.
std::optional<std::string> firstDifference(const std::string& name,
                                           const std::vector<std::string>& expected,
                                           const std::vector<std::string>& actual);

} // namespace tarn_host

#endif
