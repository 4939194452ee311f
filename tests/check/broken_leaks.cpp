// Broken on purpose: keeps a block of memory for every state report and never frees it. Only
// memory.flat is to fail.
#include <cstdlib>
#include <cstring>

#include "test_panel.h"

namespace {

struct Block {
    Block* next;
    char bytes[56];
};

Block* kept = nullptr;

class leaks : public test_panel {
public:
    using test_panel::test_panel;

protected:
    int32_t onStateReport(tarn_state_report& report) override {
        Block* block = static_cast<Block*>(std::malloc(sizeof(Block)));
        if (block != nullptr) {
            std::memset(block->bytes, report.state(), sizeof block->bytes);
            block->next = kept;
            kept = block;
        }
        return test_panel::onStateReport(report);
    }
};

} // namespace

extern "C" TARN_SCRIPT_EXPORT tarn_client_callback*
load_tarn_client_script(tarn_client_callback* host, const char* path) {
    return new leaks(host, path);
}
