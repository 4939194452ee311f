// tarn_script_message: the handler's view of a parsed script message.
//
// It points at the dispatcher's own tarn_message_parse of the delivered text and owns nothing;
// head() and value() return fresh copies. Valid only while onScriptMessage runs.
#ifndef TARN_SCRIPT_MESSAGE_H
#define TARN_SCRIPT_MESSAGE_H

#include "tarn_message_parse.h"
#include "tarn_string.h"

class tarn_script_message {
public:
    explicit tarn_script_message(const tarn_message_parse* parse) : parse_(parse) {}

    tarn_string head() const { return tarn_string(parse_ != nullptr ? parse_->head : nullptr); }
    tarn_string value() const { return tarn_string(parse_ != nullptr ? parse_->value : nullptr); }

private:
    const tarn_message_parse* parse_;
};

#endif
