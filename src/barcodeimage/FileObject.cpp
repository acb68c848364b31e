/*
 * Passes block reads, writes, seeks and formatted printing on to one stdio stream. Opening closes
 * the stream held before, and closing clears the pointer, which the other calls test before they
 * touch stdio. The open and endOfData flags are plain state kept beside it.
 */
#include "barcodeimage/FileObject.h"

FileObject::FileObject(std::FILE* file_) : endOfData(false), open(file_ != nullptr), file(file_)
{
}

FileObject::~FileObject()
{
    Close();
}

void FileObject::Close()
{
    if (file)
        std::fclose(file);
    file = nullptr;
    open = false;
}

void FileObject::PClose()
{
    // pclose also waits for the child process to end, which fclose would not do.
    if (file)
        pclose(file);
    file = nullptr;
    open = false;
}

void FileObject::Open(std::FILE* file_)
{
    Close();
    endOfData = false;
    open = file_ != nullptr;
    file = file_;
}

std::size_t FileObject::Read(void* buffer, std::size_t itemSize, std::size_t itemCount)
{
    if (!file)
        return 0;
    const std::size_t items = std::fread(buffer, itemSize, itemCount, file);
    // Only a read that yields nothing sets the flag: a short but non-empty one leaves it to the
    // next call. Open clears it again.
    if (items == 0)
        endOfData = true;
    return items;
}

std::size_t FileObject::Write(const void* buffer, std::size_t itemSize, std::size_t itemCount)
{
    if (!file)
        return 0;
    return std::fwrite(buffer, itemSize, itemCount, file);
}

std::int64_t FileObject::Seek(std::int32_t offset, int origin)
{
    return Seek64(offset, origin);
}

// Files over 2 GB seek with their whole offset: cutting it to 32 bits would land elsewhere.
std::int64_t FileObject::Seek64(std::int64_t offset, int origin)
{
    if (!file)
        return 0;
    fseeko(file, off_t(offset), origin);
    return std::int64_t(ftello(file));
}

void FileObject::Print(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    VPrint(format, arguments);
    va_end(arguments);
}

void FileObject::VPrint(const char* format, std::va_list arguments)
{
    if (file)
        std::vfprintf(file, format, arguments);
}
