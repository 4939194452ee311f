// RunPosition: what a run is doing with its script at this moment (the step being played, or
// another stage such as the loading of the module, and the last call the host made into the
// script), kept in fixed memory so that it can be written out at a crash without allocating,
// and read by the process that watches the run (exit_watch.h) after the run's own process has
// ended. The texts are kept escaped and cut to a fixed length; they come from the scenario file
// and from the traffic.
//
// There is one per process (runPosition()); the watch moves it into memory it shares with its
// watching parent before the run starts.
#ifndef TARN_HOST_RUN_RUN_POSITION_H
#define TARN_HOST_RUN_RUN_POSITION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarn_host {

class RunPosition {
public:
    // A step of the scenario: its number, its line in the file and its text.
    void playing(size_t step, int line, std::string_view source);
    // Anything else the host does with the script ("the creation of the script").
    void playing(std::string_view what);
    // A call into the script begins, as the traffic shows it ("timer 7"); it counts as the
    // call under way until the next one or the next stage.
    void calling(std::string_view crossing);

    // Writes "step 3 (line 5: timer 7)", or the other stage, through write, allocating nothing
    // (a crash handler calls it).
    void describe(void (*write)(const char*)) const;
    // The call under way, "" when none.
    const char* call() const { return call_; }
    // The run moved on: a call began or returned, the script called the host. Every playing()
    // and calling() counts too. The watch's hang limit (exit_watch.h) reads how far it got.
    void progressed() { progress_ = progress_ + 1; }
    uint32_t progress() const { return progress_; }
    // " in step 3 (line 5: timer 7), during the call: timer 7", as the watching process names
    // where the run's process ended (it allocates: not for a crash handler).
    std::string place() const;

private:
    static constexpr size_t TEXT = 200;
    static void keep(char (&into)[TEXT], std::string_view text);

    size_t step_ = 0;
    int line_ = 0;
    bool isStep_ = false;
    char source_[TEXT] = {};
    char other_[TEXT] = "the start of the run";
    char call_[TEXT] = {};
    volatile uint32_t progress_ = 0; // read by the watching process while this one writes it
};

// This process's RunPosition.
RunPosition& runPosition();
// Makes position, constructed in memory that lives as long as the process, this process's one.
void placeRunPosition(RunPosition* position);

// Writes number in decimal digits through write, without the C library's formatting.
void writeDecimal(size_t number, void (*write)(const char*));

} // namespace tarn_host

#endif
