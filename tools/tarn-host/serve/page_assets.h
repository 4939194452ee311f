// The page of tarn-host serve: its HTML, its script's modules and its style sheet, written into
// the program by the build from the files in serve/page/ (run/embed_text.cmake; the list of
// files is in serve/CMakeLists.txt), so that nothing is read from disk to answer a request and
// nothing is fetched from elsewhere.
#ifndef TARN_HOST_SERVE_PAGE_ASSETS_H
#define TARN_HOST_SERVE_PAGE_ASSETS_H

#include <cstddef>
#include <string_view>

namespace tarn_host {

struct PageAsset {
    const char* path; // the request path: "/", "/serve.js" ...
    const char* type; // the content type
    const char* const* text;
};

// Every file of the page (defined in the build's generated sources).
extern const PageAsset PAGE_ASSETS[];
extern const size_t PAGE_ASSET_COUNT;

// The asset served at path; null when there is none.
const PageAsset* findPageAsset(std::string_view path);

} // namespace tarn_host

#endif
