/*
 * Writes the replay report to out_ one escaped line at a time, and keeps running counts and a
 * short window of recent crossing lines between calls. played and context feed a bounded deque,
 * which difference prints as the lead-up to a mismatch. notReplayed and note add side remarks,
 * capped at MAX_NOTES shown. sawInstance decides whether crossing lines name their instance. Each
 * of the three endings writes a summary built from these counts and then flushes out_.
 */
#include "replay/replay_report.h"

#include "capture/capture_wording.h"
#include "common/text_util.h"

namespace tarn_host {

namespace {

// Pairs a count with the singular or plural noun: counted(1, "crossing", "crossings") gives "1
// crossing", and a count of 0 gives "0 crossings".
std::string counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string timeText(const std::optional<double>& seconds) {
    if (!seconds) {
        return "time unknown";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6f s", *seconds);
    return text;
}

} // namespace

void ReplayReport::line(const std::string& text) {
    // Every report line passes through here, so its text has control characters escaped before it
    // is written.
    std::fprintf(out_, "%s\n", escapeText(text, Escape::Controls).c_str());
}

void ReplayReport::header(const CapturePiece& first, const std::string& module) {
    line("tarn-host replay: the " + captureTitle(first) + ", against the module " +
         escapeText(module));
    // Flushed at once, so the header reaches out_ before replay starts instead of waiting in the
    // buffer.
    std::fflush(out_);
}

void ReplayReport::sawInstance(uint32_t instance) {
    // Instance 0 is never recorded, so it can never make namesInstances true.
    if (instance != 0) {
        instances_.insert(instance);
    }
}

void ReplayReport::played(const CaptureCrossing& crossing) {
    ++played_;
    // Naming depends on the instances seen so far: a line kept before a second instance appears
    // stays without its instance.
    context(crossingLine(crossing, namesInstances()));
}

void ReplayReport::context(const std::string& text) {
    context_.push_back(text);
    // At most CONTEXT (8) lines are kept: the ninth push drops the oldest.
    if (context_.size() > CONTEXT) {
        context_.pop_front();
    }
}

void ReplayReport::notReplayed(const CaptureCrossing& crossing, const std::string& why,
                               size_t inside) {
    // Counts the crossing itself plus those nested in it, so inside 3 adds 4 to what extras
    // reports.
    notReplayed_ += 1 + inside;
    // Unlike played, this always names the instance, because the line stands alone in a note.
    std::string shown = crossingLine(crossing, true);
    // The leading spaces of crossingLine are stripped, because the line sits inside parentheses in
    // a sentence.
    shown.erase(0, shown.find_first_not_of(' '));
    note(
        "crossing " + std::to_string(crossing.number) + " (" + shown + ") not replayed" +
        (inside > 0 ? ", nor the " + counted(inside, "crossing", "crossings") + " inside it" : "") +
        ": " + why);
}

void ReplayReport::note(const std::string& text) {
    // notes_ counts every note, shown or not. The first MAX_NOTES (10) are printed, the 11th
    // prints one line saying the rest are hidden, and later notes print nothing.
    if (++notes_ <= MAX_NOTES) {
        line("  -- " + text);
    } else if (notes_ == MAX_NOTES + 1) {
        line("  -- further notes are counted, not shown");
    }
}

void ReplayReport::difference(const ReplayDifference& d) {
    // d.inside chooses the wording, and the same phrase is reused in the closing summary line.
    const std::string where = d.inside ? "inside crossing " : "at crossing ";
    line("tarn-host replay: the module differs from the capture " + where +
         std::to_string(d.crossing) + " of @" + std::to_string(d.instance) + " (" +
         timeText(d.seconds) + ", thread " + std::to_string(d.thread) + ")");
    line("  the capture holds:  " + d.captured);
    line("  the module did:     " + d.module);
    if (!context_.empty()) {
        line("  the crossings before it:");
        for (const std::string& before : context_) {
            line("    " + before);
        }
    }
    // played_ counts only crossings passed to played, so the crossing that differs is not among
    // those "replayed alike".
    line("tarn-host: " + counted(played_, "crossing", "crossings") +
         " replayed alike, then the first difference " + where + std::to_string(d.crossing));
    std::fflush(out_);
}

void ReplayReport::endsInside(const CaptureCrossing& crossing, bool moduleReturned,
                              const CaptureEnding& ending) {
    // Unlike notReplayed, this names the instance only when namesInstances holds.
    std::string shown = crossingLine(crossing, namesInstances());
    shown.erase(0, shown.find_first_not_of(' '));
    line("tarn-host: " + counted(played_, "crossing", "crossings") +
         " replayed alike, up to crossing " + std::to_string(crossing.number) +
         ", inside which the capture ends (" + shown +
         "): the host's process ended during that "
         "call" +
         (moduleReturned ? "; the module returned from it" : "") + "; no difference up to there" +
         extras(ending));
    std::fflush(out_);
}

void ReplayReport::closing(const CaptureEnding& ending) {
    line("tarn-host: " + counted(played_, "crossing", "crossings") + " replayed, no difference" +
         extras(ending) + "; " + endingText(ending));
    std::fflush(out_);
}

// Empty when nothing was skipped and nothing is gone; with notReplayed_ 3 and ending.gone 1 it
// gives ", 3 crossings not replayed, 1 crossing gone from the capture".
std::string ReplayReport::extras(const CaptureEnding& ending) const {
    std::string text;
    if (notReplayed_ > 0) {
        text += ", " + counted(notReplayed_, "crossing", "crossings") + " not replayed";
    }
    if (ending.gone > 0) {
        text += ", " + counted(ending.gone, "crossing", "crossings") + " gone from the capture";
    }
    return text;
}

} // namespace tarn_host
