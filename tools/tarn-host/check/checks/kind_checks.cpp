/*
 * Checks the kinds a script must ignore. outOfRangeKinds creates a fixture object and delivers
 * each of five kinds with each of three data words, fifteen raw calls in all; each must return
 * null and leave the host's crossings unchanged. releaseNull calls KIND_RELEASE with null three
 * times under the same rules, then requires the object to work on through the usual sequence and
 * its deletion.
 */
#include <cstdint>
#include <string>

#include "common/text_util.h"
#include "check/checks/areas.h"
#include "check/checks/fixture.h"
#include "check/guarded_memory.h"
#include "check/notifications.h"
#include "emulator/gpi_device.h"
#include "tarn_client_callback.h"

namespace tarn_host::checks {

CheckOutcome outOfRangeKinds(const CheckContext& context) {
    ScriptFixture fixture(context);
    if (auto failed = fixture.create()) {
        return *failed;
    }
    CheckHost& host = fixture.host;
    // Static, so it is built once per process; the second data word points into its buffer, which
    // must stay in place while the loops run.
    static std::string commandText = "GU " + std::to_string(GpiDevice::DEFAULT_NUMBER);
    const tarn_kind kinds[] = {0, -1, 8, INT32_MIN, INT32_MAX};
    // A null word, a readable text shaped like a command, and a pointer to a page that cannot be
    // read.
    void* const words[] = {nullptr, commandText.data(), unreadablePointer()};
    // A null from unreadablePointer means no such page was had; the check fails rather than run
    // with two words only.
    if (words[2] == nullptr) {
        fixture.script.destroy();
        return fail("no unreadable page for the data word (the system refused it)");
    }
    for (tarn_kind kind : kinds) {
        for (void* word : words) {
            // The baselines are taken before each call, so a failure names the exact kind and word
            // that caused it.
            size_t before = host.crossings();
            size_t commandsBefore = host.commands().size();
            const std::string with = word == nullptr              ? "a null data word"
                                     : word == commandText.data() ? "a text as its data word"
                                                                  : "an unreadable data word";
            // The note comes before the call, so a crash or hang inside it is reported with this
            // kind and word.
            context.note("delivering kind " + std::to_string(kind) + " with " + with);
            // On the failure returns below, the object is not destroyed here; the driver deletes
            // it when the fixture goes.
            char* result = fixture.script.raw(word, kind);
            if (result != nullptr) {
                return fail("kind " + std::to_string(kind) + " with " + with +
                            " returned non-null");
            }
            if (host.crossings() != before) {
                std::string first = host.commands().size() > commandsBefore
                                        ? ": " + shortText(host.commands()[commandsBefore].text)
                                        : "";
                return fail("kind " + std::to_string(kind) + " with " + with +
                            " made the script call its host" + first);
            }
        }
    }
    fixture.script.destroy();
    // The two extreme kinds in the reason are INT32_MIN and INT32_MAX written out.
    return pass("kinds 0, -1, 8, -2147483648 and 2147483647, each with a null, a text and an "
                "unreadable data word, returned null and sent nothing");
}

CheckOutcome releaseNull(const CheckContext& context) {
    ScriptFixture fixture(context);
    if (auto failed = fixture.create()) {
        return *failed;
    }
    // The call is repeated, and each of the three calls must return null and add no crossing on
    // its own.
    for (int i = 0; i < 3; ++i) {
        size_t before = fixture.host.crossings();
        if (fixture.script.raw(nullptr, KIND_RELEASE) != nullptr) {
            return fail("kind 5 with null returned non-null");
        }
        if (fixture.host.crossings() != before) {
            return fail("kind 5 with null made the script call its host");
        }
    }
    // The object is still whole: it takes the usual notifications and its deletion.
    for (const Notification& n : standardSequence()) {
        fixture.script.send(n);
    }
    fixture.script.destroy();
    return pass("kind 5 with null, three times, returned null and sent nothing; the object "
                "worked on");
}

} // namespace tarn_host::checks
