/*
 * Finds the embedded page file for a request path by a linear scan.
 */
#include "serve/page_assets.h"

namespace tarn_host {

const PageAsset* findPageAsset(std::string_view path) {
    for (size_t i = 0; i < PAGE_ASSET_COUNT; ++i) {
        if (path == PAGE_ASSETS[i].path) {
            return &PAGE_ASSETS[i];
        }
    }
    return nullptr;
}

} // namespace tarn_host
