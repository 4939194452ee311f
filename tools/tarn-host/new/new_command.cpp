// tarn-host new: writes a script project (new/project_template.h) into a new or empty folder.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/text_util.h"
#include "new/project_name.h"
#include "new/project_template.h"
#include "options/option_table.h"
#include "options/usage_error.h"
#include "subcommands.h"

namespace tarn_host {

namespace {

namespace fs = std::filesystem;

// Kept in the form every help keeps (a usage line, blocks split by blank lines, entries indented
// two spaces with a two-space gap), so that the exit status lines read as entries.
const char* const USAGE =
    "usage: tarn-host new NAME [DIR]\n\n"
    "Writes a script project named NAME into DIR (default: ./NAME), which must not exist or\n"
    "be empty: CMakeLists.txt (find_package(tarn_script_helper) and tarn_add_script_module),\n"
    "the script class in src/ with each handler stubbed and its factory, a layout file, a\n"
    "scenario in tests/ whose expectations hold, the tests registered with CTest (tarn-host\n"
    "check, a test per check, and the scenario), a GitHub Actions workflow that builds the\n"
    ".so and both DLLs and runs their tests, .gitignore and a README. It builds against the\n"
    "installed SDK as written:\n\n"
    "  cmake -B build -DCMAKE_PREFIX_PATH=<SDK prefix> && cmake --build build &&\n"
    "  ctest --test-dir build\n\n"
    "NAME names the class, the module (NAME.so, NAME.dll) and its target: a C++ identifier.\n"
    "The guide is docs/writing-a-script.md.\n\n"
    "Exit status:\n"
    "  0  the project was written\n"
    "  2  a usage error: NAME is no C++ identifier, DIR is not empty, or a file could not be\n"
    "     written (one line says why)\n";

// Replaces each marker in text with the name, @NAME_UPPER@ first and then @NAME@; upper-casing
// touches only ASCII a to z, so "my_mod2" becomes "MY_MOD2".
std::string substituted(std::string text, const std::string& name) {
    std::string upper = name;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    const std::pair<const char*, const std::string*> marks[] = {{"@NAME_UPPER@", &upper},
                                                                {"@NAME@", &name}};
    for (const auto& [mark, value] : marks) {
        const std::string key = mark;
        // The search resumes after the inserted value, so a name that itself contains a marker is
        // not replaced again.
        for (size_t at = text.find(key); at != std::string::npos;
             at = text.find(key, at + value->size())) {
            text.replace(at, key.size(), *value);
        }
    }
    return text;
}

// Why the folder cannot take the project: it is a file, or a folder with something in it.
std::string folderProblem(const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // A folder that does not exist, or whose status cannot be read, is taken as new; writeFile
    // makes it later with create_directories.
    if (!fs::exists(status)) {
        return "";
    }
    if (!fs::is_directory(status)) {
        return "'" + folder.string() + "' exists and is not a folder";
    }
    // An error while listing the folder is also reported as "not empty".
    if (!fs::is_empty(folder, error) || error) {
        return "the folder '" + folder.string() + "' is not empty (the project goes into a new " +
               "or empty folder)";
    }
    return "";
}

bool writeFile(const fs::path& path, const std::string& text, std::string& why) {
    std::error_code error;
    // Each file's folder is made first, so template paths in subfolders such as src/ and tests/
    // need no separate step; a folder that already exists is no error.
    fs::create_directories(path.parent_path(), error);
    if (error) {
        why = "cannot make the folder '" + path.parent_path().string() + "': " + error.message();
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    // close flushes the stream, so checking it afterwards catches a failure to open, to write or
    // to flush.
    if (!out) {
        why = "cannot write '" + path.string() + "'";
        return false;
    }
    return true;
}

// The prefix to give CMake: the one this tarn-host was installed into (PREFIX/bin/tarn-host
// beside PREFIX/lib/cmake/tarn_script_helper), or a placeholder.
std::string sdkPrefix() {
    // In an install programFolder is PREFIX/bin, so its parent is the candidate prefix:
    // /opt/tarn/bin/tarn-host gives /opt/tarn when /opt/tarn/lib/cmake/tarn_script_helper exists.
    const fs::path prefix = fs::path(programFolder()).parent_path();
    std::error_code error;
    if (fs::exists(prefix / "lib" / "cmake" / "tarn_script_helper", error)) {
        return prefix.string();
    }
    return "<SDK prefix>";
}

} // namespace

CommandHelp newHelp() {
    return CommandHelp{USAGE, {}, "", {}};
}

int newCommand(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    std::string problem;
    // The table declares no options; it only collects the words.
    if (!OptionTable().words(words).parse(args, problem)) {
        return usageError("new", problem);
    }
    if (words.empty() || words.size() > 2) {
        return usageError("new", "takes a NAME and at most a DIR");
    }
    const std::string& name = words[0];
    problem = projectNameProblem(name);
    if (!problem.empty()) {
        return usageError("new", problem);
    }
    // DIR defaults to a folder named NAME under the current folder: "tarn-host new Foo" writes
    // into Foo.
    const fs::path folder = words.size() == 2 ? fs::path(words[1]) : fs::path(name);
    problem = folderProblem(folder);
    if (!problem.empty()) {
        return usageError("new", problem);
    }
    // Files are written in template order; a failure stops the loop there and leaves the files
    // already written in place.
    for (const TemplateFile& file : projectTemplate()) {
        const fs::path path = folder / fs::path(substituted(file.path, name));
        if (!writeFile(path, substituted(file.text, name), problem)) {
            std::fprintf(stderr, "tarn-host new: %s\n",
                         escapeText(problem, Escape::Controls).c_str());
            // A write failure exits with the usage status, as the help's exit status lines say.
            return EXIT_USAGE;
        }
    }
    // The folder as given, shown as every text from outside is: control characters escaped.
    const std::string shown = escapeText(folder.string(), Escape::Controls);
    // The count is the number of template files, all of which have been written once the loop has
    // finished.
    std::printf("tarn-host new: wrote the script project %s in %s (%zu files)\n", name.c_str(),
                shown.c_str(), projectTemplate().size());
    std::printf("build and test it:\n  cd %s\n  cmake -B build -DCMAKE_PREFIX_PATH=%s && "
                "cmake --build build && ctest --test-dir build\n",
                shown.c_str(), sdkPrefix().c_str());
    return EXIT_OK;
}

} // namespace tarn_host
