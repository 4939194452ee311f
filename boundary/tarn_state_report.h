// tarn_state_report: the handler's view of a host's state-report record.
//
// It holds the host's pointer and nothing else, so no record is copied. It is valid only while
// the handler it was passed to runs; a handler must not keep it. A null record reads as zeros.
#ifndef TARN_STATE_REPORT_H
#define TARN_STATE_REPORT_H

#include <stdint.h>

#include "tarn_records.h"

class tarn_state_report {
public:
    explicit tarn_state_report(const void* record)
        : record_(static_cast<const tarn_state_report_record*>(record)) {}

    int32_t device() const { return record_ != nullptr ? record_->device : 0; }
    int32_t index() const { return record_ != nullptr ? record_->index : 0; }
    int32_t state() const { return record_ != nullptr ? record_->state : 0; }

private:
    const tarn_state_report_record* record_;
};

#endif
