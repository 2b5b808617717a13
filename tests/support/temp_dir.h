// A fresh directory for one test, removed with everything in it afterwards.
// With enter set it is also the working directory while it lives, for code that
// reads and writes files relative to the current directory.
#pragma once

#include <string>

class TempDir {
public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Whole-file helpers for fixtures.
    void write(const std::string& name, const std::string& contents) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
    std::string previous_;
};
