#ifndef READBUFFER_H
#define READBUFFER_H

#include <cstddef>
#include <memory>

// A buffer for file reads that starts on a page boundary. Where the kernel
// copies a file's cached pages into the buffer, a destination a few bytes
// off the source's alignment makes the copy several times slower on common
// processors; a page-aligned buffer keeps the copy at full speed.
class ReadBuffer
{
public:
    static constexpr std::size_t kAlignment = 4096;

    // size is rounded up to a whole number of pages.
    explicit ReadBuffer(std::size_t size);

    char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

private:
    struct Free {
        void operator()(char* data) const;
    };
    std::size_t m_size;
    std::unique_ptr<char, Free> m_data;
};

#endif
