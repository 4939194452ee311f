/*
 * Decides which of a module's imported symbols fall outside a fixed allow-list, and turns that
 * into the imports.platform-only check's outcome. parseImportRules reads the list text into exact
 * names and prefixes. importsOutsidePlatform strips each import's ELF version, brings a DLL name
 * to lower case through comparable, and tests the import against those rules. importsPlatformOnly
 * reads the module and parses the built-in list once into a function-local static. It then writes
 * a reason that names up to three offenders, each with the likely cause whyNot gives.
 */
#include "check/platform_imports.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "binary/symbol_name.h"

namespace tarn_host {

namespace {

std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool isDllName(const std::string& name) {
    // The name must be longer than the four characters of the suffix, so a bare ".dll" is not
    // taken as a DLL name; the suffix is compared without case, so "KERNEL32.DLL" counts.
    return name.size() > 4 && lower(name.substr(name.size() - 4)) == ".dll";
}

// A name as the rules compare it: a Windows DLL's name in lower case, for Windows finds DLLs
// in any letter case ("KERNEL32.dll!HeapAlloc" and "kernel32.dll!HeapAlloc" are one import).
std::string comparable(const std::string& name) {
    const size_t bang = name.find('!');
    if (bang != std::string::npos) {
        // Only the part before '!' is lowered: "KERNEL32.dll!HeapAlloc" becomes
        // "kernel32.dll!HeapAlloc", and the symbol part keeps its letters as they are.
        return lower(name.substr(0, bang)) + name.substr(bang);
    }
    return isDllName(name) ? lower(name) : name;
}

bool allowedName(const std::string& name, const ImportRules& rules) {
    if (std::find(rules.names.begin(), rules.names.end(), name) != rules.names.end()) {
        return true;
    }
    // rfind(prefix, 0) == 0 is a starts-with test; an empty prefix (a lone "*" line) allows every
    // name.
    return std::any_of(rules.prefixes.begin(), rules.prefixes.end(),
                       [&name](const std::string& prefix) { return name.rfind(prefix, 0) == 0; });
}

// What a name the rules do not allow most likely comes from, for the check's reason.
std::string whyNot(const std::string& name) {
    // The order matters: the __cxa_ names tested here would otherwise fall under the C++ runtime
    // case below.
    if (name == "__cxa_atexit" || name == "atexit" || name.rfind("__cxa_guard_", 0) == 0) {
        return "an object of static storage duration that needs construction or destruction";
    }
    if (name == "__tls_get_addr" || name.rfind("__emutls", 0) == 0) {
        return "thread-local storage";
    }
    if (name.rfind("__stack_chk", 0) == 0) {
        return "the stack protector (-fno-stack-protector)";
    }
    if (name.rfind("_Z", 0) == 0 || name.rfind("__cxa_", 0) == 0 || name.rfind("__gxx_", 0) == 0 ||
        name.rfind("_Unwind_", 0) == 0) {
        return "the C++ runtime";
    }
    return "the C runtime";
}

} // namespace

ImportRules parseImportRules(const std::string& text) {
    ImportRules rules;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Anything from '#' on is a comment, and only the first word of a line counts; a line that
        // is empty or all comment gives no word and is skipped.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string first;
        if (!(words >> first)) {
            continue;
        }
        // A trailing '*' marks a prefix: "foo*" stores "foo". Prefixes are stored as written,
        // without comparable.
        if (first.back() == '*') {
            rules.prefixes.push_back(first.substr(0, first.size() - 1));
        } else {
            // Exact names go through comparable, so a list line "KERNEL32.dll!HeapAlloc" matches
            // an import written in either case.
            rules.names.push_back(comparable(first));
        }
    }
    return rules;
}

std::vector<std::string> importsOutsidePlatform(const ModuleSymbols& module,
                                                const ImportRules& rules) {
    std::vector<std::string> outside;
    for (const std::string& symbol : module.imports) {
        // An ELF symbol's version follows '@'; a DLL's import has none.
        const std::string name =
            symbol.find('!') != std::string::npos ? symbol : symbol.substr(0, symbol.find('@'));
        if (!allowedName(comparable(name), rules)) {
            outside.push_back(name);
        }
    }
    return outside;
}

CheckOutcome importsPlatformOnly(const CheckContext& context) {
    const ModuleSymbols module = readModuleSymbols(context.modulePath);
    if (!module.error.empty()) {
        return {false, "cannot read the module's imports: " + module.error};
    }
    if (!module.importsRead) {
        return {false, "cannot read the module's imports from a file of this kind"};
    }
    // Parsed on first use only, then reused by later calls in the same process.
    static const ImportRules RULES = parseImportRules(SCRIPT_IMPORTS_LIST);
    const std::vector<std::string> outside = importsOutsidePlatform(module, RULES);
    if (outside.empty()) {
        return {true, "imports " + std::to_string(module.imports.size()) +
                          " symbols, each one the platform layer's or the loader's"};
    }
    std::string named;
    // At most three names are spelled out: with five names outside, three are named and ", ..."
    // follows, while the count still says 5.
    const size_t shownCount = std::min<size_t>(outside.size(), 3);
    for (size_t i = 0; i < shownCount; ++i) {
        const std::string& name = outside[i];
        named += (i == 0 ? "" : ", ") + symbolText(name) + " (" + whyNot(name) + ")";
    }
    return {false, "imports " + std::to_string(outside.size()) + " name" +
                       (outside.size() == 1 ? "" : "s") + " that a script's DLL does not have: " +
                       named + (outside.size() > shownCount ? ", ..." : "") +
                       "; build the module with the SDK's tarn_add_script_module, which says "
                       "which rule a source breaks"};
}

} // namespace tarn_host
