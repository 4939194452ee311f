// BenchHost: the least host that can serve the script, so that it does not dominate what the
// benchmarks measure.
//
// It looks only at the two-letter command word. It answers "XI" and "TG" with texts set up in
// advance (it owns them and keeps them for its whole life, so a hand-back with KIND_RELEASE
// frees nothing and only counts), answers "PS" with a fixed non-null text, and ignores every
// other command. Recording, off by default, keeps every command text and hand-back so that the
// benchmark binary can check, before it measures, that a floor sends exactly what the
// component sends.
//
// It lives in a translation unit of its own, so its deliver is always reached through the
// virtual call, as a real host's would be.
#ifndef TARN_BENCH_HOST_H
#define TARN_BENCH_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "tarn_client_callback.h"

class BenchHost : public tarn_client_callback {
public:
    BenchHost();
    ~BenchHost() override;

    char* deliver(void* data, tarn_kind kind) override;

    // The answer to every "XI" / "TG" command; the text is copied once, here.
    void setListReply(const std::string& text);
    void setValueReply(const std::string& text);

    // Recording for the equivalence checks (never while measuring).
    void record(bool on);
    const std::vector<std::string>& recorded() const { return log_; }
    void clearRecord() { log_.clear(); }

    uint64_t commands() const { return commands_; }
    uint64_t releases() const { return releases_; }

private:
    std::vector<char> listReply_;
    std::vector<char> valueReply_;
    bool recording_;
    std::vector<std::string> log_;
    uint64_t commands_;
    uint64_t releases_;
};

#endif
