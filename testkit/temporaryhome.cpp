// A temporary home: every place a program may write to by convention, each a folder of its own.
#include "temporaryhome.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

// The variable that names each folder; the working folder has none.
constexpr std::pair<const char*, const char*> Places[] = {
    {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
    {"XDG_DATA_HOME", "data"},  {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"},
    {"TMPDIR", "tmp"},          {nullptr, "work"},
};

} // namespace

TemporaryHome::TemporaryHome()
{
    // mkdtemp writes the unique name over the six X characters, so the pattern has to be a
    // writable array.
    char pattern[] = "/tmp/tqx-home-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const auto& [variable, folder] : Places) {
        const std::string path = root_ + "/" + folder;
        std::filesystem::create_directory(path);
        // Sets 0700 whatever the umask left: with a umask of 022 the folder starts as 0755. The
        // XDG rules ask for 0700 on the runtime folder.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
}

TemporaryHome::~TemporaryHome()
{
    std::error_code ignored;
    // The process steps out of the tree before it is removed, so it is not left in a deleted
    // working folder. The error_code overloads keep file system errors from throwing out of the
    // destructor.
    if (std::filesystem::current_path(ignored).string().starts_with(root_))
        std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> TemporaryHome::variables() const
{
    std::vector<std::string> variables;
    for (const auto& [variable, folder] : Places) {
        if (variable)
            variables.push_back(std::string(variable) + "=" + root_ + "/" + folder);
    }
    return variables;
}

// setenv must not run while another thread reads the environment, so call this before starting
// threads.
void TemporaryHome::enterHere() const
{
    for (const auto& [variable, folder] : Places) {
        if (variable)
            ::setenv(variable, (root_ + "/" + folder).c_str(), 1);
    }
    std::filesystem::current_path(work());
}

// The folders of Places themselves are not listed, so an untouched home gives an empty list. The
// iterator throws if one of them has been removed.
std::vector<std::string> TemporaryHome::written() const
{
    std::vector<std::string> found;
    for (const auto& [variable, folder] : Places) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ + "/" + folder))
            found.push_back(entry.path().string());
    }
    return found;
}
