#include "serve/page_assets.h"

namespace tarn_host {

namespace {

const PageAsset ASSETS[] = {
    {"/", "text/html; charset=utf-8", &PAGE_HTML},
    {"/serve.js", "text/javascript; charset=utf-8", &PAGE_SCRIPT},
    {"/serve.css", "text/css; charset=utf-8", &PAGE_STYLE},
};

} // namespace

const PageAsset* findPageAsset(std::string_view path) {
    for (const PageAsset& asset : ASSETS) {
        if (path == asset.path) {
            return &asset;
        }
    }
    return nullptr;
}

} // namespace tarn_host
