/*
 * Reads the module file's exported symbols without loading it, and passes only when FACTORY_NAME
 * is exported as a function and nothing else is exported.
 */
#include <string>

#include "check/checks/areas.h"
#include "check/checks/fixture.h"
#include "binary/module_symbols.h"
#include "binary/symbol_name.h"
#include "module/script_module.h"

namespace tarn_host::checks {

CheckOutcome exportsFactoryOnly(const CheckContext& context) {
    ModuleSymbols exports = readModuleSymbols(context.modulePath);
    if (!exports.error.empty()) {
        return fail("cannot read the module's exports: " + exports.error);
    }
    bool factory = false;
    std::string others;
    size_t otherCount = 0;
    for (const ExportedSymbol& symbol : exports.symbols) {
        if (symbol.name == FACTORY_NAME) {
            // A factory of any other type fails at once, before the remaining symbols are counted.
            if (symbol.type != "function") {
                return fail(std::string(FACTORY_NAME) + " is exported as " + symbol.type +
                            ", not as a function");
            }
            factory = true;
        } else {
            // Every other symbol is counted but at most five are named; with seven, the reason
            // gives five names followed by ", ...".
            if (otherCount < 5) {
                others += (others.empty() ? "" : ", ") + symbolText(symbol.name);
            }
            ++otherCount;
        }
    }
    if (!factory) {
        return fail(std::string("does not export ") + FACTORY_NAME);
    }
    if (otherCount != 0) {
        return fail("exports " + std::to_string(otherCount) + " symbol" +
                    (otherCount == 1 ? "" : "s") + " besides the factory: " + others +
                    (otherCount > 5 ? ", ..." : ""));
    }
    return pass(std::string("exports ") + FACTORY_NAME + " alone, a function");
}

} // namespace tarn_host::checks
