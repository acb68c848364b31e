#pragma once

#include "barcodeimage/RWObject.h"

#include <cstdarg>
#include <cstdio>

// An RWObject over a stdio file, which it owns and closes. Without a file it reads, writes and
// seeks nothing and answers 0.
class FileObject : public RWObject {
public:
    explicit FileObject(std::FILE* file = nullptr);
    ~FileObject() override;
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    void Close() override;
    // Closes a file opened with popen.
    void PClose();
    void Open(std::FILE* file);

    std::size_t Read(void* buffer, std::size_t itemSize, std::size_t itemCount) override;
    std::size_t Write(const void* buffer, std::size_t itemSize, std::size_t itemCount) override;
    std::int64_t Seek(std::int32_t offset, int origin) override;
    std::int64_t Seek64(std::int64_t offset, int origin) override;

    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrint(const char* format, std::va_list arguments) __attribute__((format(printf, 2, 0)));

    bool endOfData = false;
    bool open = false;
    std::FILE* file = nullptr;
};
