// A fresh, empty home with the XDG folders and a temporary and a working folder, removed afterwards. POSIX only.
#pragma once

#include <string>
#include <vector>

class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    std::string home() const { return root_ + "/home"; }
    std::string runtime() const { return root_ + "/runtime"; }
    std::string work() const { return root_ + "/work"; }

    // HOME, the XDG folders and TMPDIR, as a child's environment takes them.
    std::vector<std::string> variables() const;
    // The same for the test's own process, whose working folder becomes work().
    void enterHere() const;

    // Everything that has appeared in any of the folders, folders included.
    std::vector<std::string> written() const;

private:
    std::string root_;
};
