// The page of tarn-host serve: its HTML, script and style sheet, written into the program by the
// build from the files in serve/page/ (run/embed_text.cmake), so that nothing is read from disk
// to answer a request and nothing is fetched from elsewhere.
#ifndef TARN_HOST_SERVE_PAGE_ASSETS_H
#define TARN_HOST_SERVE_PAGE_ASSETS_H

#include <string_view>

namespace tarn_host {

// The files' texts (defined in the build's generated sources).
extern const char* const PAGE_HTML;
extern const char* const PAGE_SCRIPT;
extern const char* const PAGE_STYLE;

struct PageAsset {
    const char* path; // the request path: "/", "/serve.js", "/serve.css"
    const char* type; // the content type
    const char* const* text;
};

// The asset served at path; null when there is none.
const PageAsset* findPageAsset(std::string_view path);

} // namespace tarn_host

#endif
