#pragma once
// The owner of a C stdio file, for the libraries that read or write through
// one: the file is closed when its owner goes.

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
