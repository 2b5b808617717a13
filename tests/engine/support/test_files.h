// A file system over the C runtime's files for engine tests, paths used as
// written. Installing it opens the file-system manager when it is closed and
// makes this file system the default, so engine file streams and existence
// queries go through it; removing it undoes both. Every existence query is
// recorded, and a test may answer them itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TestFiles {
    std::vector<std::string> asked;  // existence queries, in order
    // When set, answers existence queries instead of the disk.
    std::function<bool(const std::string&)> exists;
};
TestFiles& testFiles();

// Needs a started engine (the manager allocates through it).
bool testFilesInstall();
void testFilesRemove();

// Installs on construction, removes when it goes; declare it after the
// TestEngine it runs on.
class TestFileSystem {
public:
    TestFileSystem() { installed_ = testFilesInstall(); }
    ~TestFileSystem() { testFilesRemove(); }
    TestFileSystem(const TestFileSystem&) = delete;
    TestFileSystem& operator=(const TestFileSystem&) = delete;

    bool installed() const { return installed_; }

private:
    bool installed_ = false;
};
