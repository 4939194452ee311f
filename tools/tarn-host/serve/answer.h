// Answer: what the server sends back for a request: an HTTP status, a content type and the
// body. A refusal is a status of 400 or more with one line of plain text that says what is
// wrong; nothing was done.
#ifndef TARN_HOST_SERVE_ANSWER_H
#define TARN_HOST_SERVE_ANSWER_H

#include <string>

namespace tarn_host {

struct Answer {
    int status = 200;
    std::string type = "application/json";
    std::string body;

    static Answer json(std::string body) {
        return Answer{200, "application/json", std::move(body)};
    }
    static Answer refusal(int status, const std::string& reason) {
        return Answer{status, "text/plain; charset=utf-8", reason + "\n"};
    }
};

} // namespace tarn_host

#endif
