// Exported symbols as a person reads them: the name as it is, and beside it the C++ name it
// stands for, where the two differ.
#include <gtest/gtest.h>

#include "binary/symbol_name.h"

using namespace tarn_host;

TEST(SymbolName, ShowsTheDemangledNameBesideTheRawOneWhereTheyDiffer) {
    const std::pair<const char*, const char*> cases[] = {
        {"load_tarn_client_script", "load_tarn_client_script"},
        {"_ZN15test_panel_info7versionEv", "_ZN15test_panel_info7versionEv "
                                           "(test_panel_info::version())"},
        {"_ZN7kovalinC2EP20tarn_client_callbackPKc",
         "_ZN7kovalinC2EP20tarn_client_callbackPKc (kovalin::kovalin(tarn_client_callback*, "
         "char const*))"},
        {"_ZTV7kovalin", "_ZTV7kovalin (vtable for kovalin)"},
        {"_Z", "_Z"},               // not a whole mangled name
        {"_Zgarbage", "_Zgarbage"}, // nor this
        {"main", "main"},           // C names, which the demangler would read as types
        {"f", "f"},
        {"", ""},
        // An MSVC-decorated name of a DLL: the Linux build has no undecorator (the Windows build
        // asks dbghelp's), and shows it as it is.
        {"?version@test_panel_info@@YAHXZ", "?version@test_panel_info@@YAHXZ"},
    };
    for (const auto& [raw, shown] : cases) {
        EXPECT_EQ(symbolText(raw), shown);
    }
}
