/*
 * Prints a capture event by event: showCapture reads each event from CaptureReader and hands it to
 * Shower. Shower writes crossings and their outcomes as lines prefixed with time and thread, and
 * returns, findings, notes, losses, alive instances and skipped bytes as indented notes. In
 * transcript mode only crossing lines, and outcome lines passed as crossings, are written, with no
 * prefix and a transcript header, though findings are still counted. After the events, one summary
 * line goes to out, or to err in transcript mode so that out holds the transcript alone.
 */
#include "capture/command/capture_show.h"

#include <set>

#include "capture/capture_reader.h"
#include "capture/capture_wording.h"
#include "common/exit_status.h"
#include "common/text_util.h"
#include "emulator/transcript.h"

namespace tarn_host {

namespace {

class Shower {
public:
    Shower(const CaptureReader& reader, const ShowOptions& options, FILE* out)
        : reader_(reader), options_(options), out_(out) {}

    void event(const CaptureEvent& event) {
        if (const auto* crossing = std::get_if<CaptureCrossing>(&event)) {
            see(crossing->instance);
            // Instances are named only once more than one nonzero instance has been seen, so a
            // single-instance capture shows no names, and lines before a second instance appears
            // stay unnamed.
            line(crossing->ticks, crossing->thread, crossingLine(*crossing, named()), true);
            if (const std::optional<std::string> after = outcomeLine(*crossing, named())) {
                // Timed by the outcome's own ticks; it reaches a transcript only when the
                // crossing's kind is 3.
                line(crossing->outcome->ticks, crossing->thread, *after, crossing->kind == 3);
            }
        } else if (const auto* back = std::get_if<CaptureReturn>(&event)) {
            note("crossing " + std::to_string(back->number) + " returned" +
                 (back->outcome.hasText ? " " + quoteText(back->outcome.text.bytes) : ""));
        } else if (const auto* finding = std::get_if<CaptureFinding>(&event)) {
            ++findings_;
            if (!options_.transcript) {
                line(finding->ticks, finding->thread, "!! finding: " + findingText(*finding),
                     false);
            }
        } else if (const auto* notice = std::get_if<CaptureNote>(&event)) {
            note(noteText(*notice));
        } else if (const auto* loss = std::get_if<CaptureLoss>(&event)) {
            note(lossText(*loss));
        } else if (const auto* alive = std::get_if<CaptureAlive>(&event)) {
            see(alive->instance);
            // Described only while the first piece is read; in later pieces see still records the
            // instance.
            if (firstPiece_) {
                note("@" + std::to_string(alive->instance) + " was made at crossing " +
                     std::to_string(alive->madeAt) + " with the resource path " +
                     quoteText(alive->path.bytes));
            }
        } else if (const auto* piece = std::get_if<CapturePiece>(&event)) {
            // True for exactly the first piece event, false for every later one.
            firstPiece_ = !pieceSeen_;
            if (!pieceSeen_) {
                header(*piece);
            }
            pieceSeen_ = true;
            if (piece->missingFrom < piece->firstCrossing) {
                note("crossings " + std::to_string(piece->missingFrom) + " to " +
                     std::to_string(piece->firstCrossing - 1) +
                     " are not in the capture: its oldest pieces were removed to keep it within "
                     "its size");
            }
        } else if (const auto* skipped = std::get_if<CaptureSkipped>(&event)) {
            note("skipped at byte " + std::to_string(skipped->offset) + ": " + skipped->why);
        }
    }

    size_t findings() const { return findings_; }

private:
    bool named() const { return instances_.size() > 1; }
    void see(uint32_t instance) {
        // Instance 0 never counts toward naming.
        if (instance != 0) {
            instances_.insert(instance);
        }
    }

    void header(const CapturePiece& piece) {
        if (options_.transcript) {
            std::fprintf(out_, "%s\n", TRANSCRIPT_HEADER);
            return;
        }
        std::fprintf(out_, "# %s\n", captureTitle(piece).c_str());
        std::fprintf(out_, "# seconds   thread  crossing\n");
    }

    void line(uint64_t ticks, uint32_t thread, const std::string& text, bool crossing) {
        if (options_.transcript) {
            if (crossing) {
                std::fprintf(out_, "%s\n", escapeText(text, Escape::Controls).c_str());
            }
            return;
        }
        // With no time for these ticks, "?" fills the 11-column time field.
        const std::optional<double> at = reader_.seconds(ticks);
        char prefix[48];
        if (at) {
            std::snprintf(prefix, sizeof prefix, "%11.6f %7u  ", *at, thread);
        } else {
            std::snprintf(prefix, sizeof prefix, "%11s %7u  ", "?", thread);
        }
        std::fprintf(out_, "%s%s\n", prefix, escapeText(text, Escape::Controls).c_str());
    }

    void note(const std::string& text) {
        if (!options_.transcript) {
            // Notes sit behind 20 blank columns; transcripts get none.
            std::fprintf(out_, "%20s-- %s\n", "", escapeText(text, Escape::Controls).c_str());
        }
    }

    const CaptureReader& reader_;
    const ShowOptions& options_;
    FILE* out_;
    std::set<uint32_t> instances_;
    size_t findings_ = 0;
    bool pieceSeen_ = false;
    bool firstPiece_ = false;
};

} // namespace

int showCapture(const ShowOptions& options, FILE* out, FILE* err) {
    CaptureReader reader;
    std::string why;
    if (!reader.open(options.capture, why)) {
        std::fprintf(err, "tarn-host: cannot read the capture '%s': %s\n",
                     escapeText(options.capture).c_str(), why.c_str());
        return EXIT_USAGE;
    }
    Shower shower(reader, options, out);
    CaptureEvent event;
    while (reader.next(event)) {
        shower.event(event);
    }
    const CaptureEnding& ending = reader.ending();
    // Singular and plural follow the counts, e.g. "1 crossing, 0 findings".
    std::string summary = std::to_string(ending.crossings) +
                          (ending.crossings == 1 ? " crossing, " : " crossings, ") +
                          std::to_string(shower.findings()) +
                          (shower.findings() == 1 ? " finding" : " findings");
    if (ending.gone > 0) {
        summary += ", " + std::to_string(ending.gone) + " crossings gone";
    }
    // In transcript mode the summary goes to err, so out holds only transcript lines.
    std::fprintf(options.transcript ? err : out, "tarn-host: %s; %s\n", summary.c_str(),
                 escapeText(endingText(ending), Escape::Controls).c_str());
    std::fflush(out);
    return EXIT_OK;
}

} // namespace tarn_host
