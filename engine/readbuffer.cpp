/*
 * Gets page-aligned memory from aligned_alloc, whose size should be a multiple of the alignment:
 * 5000 becomes 8192.
 */
#include "engine/readbuffer.h"

#include <cstdlib>
#include <new>

ReadBuffer::ReadBuffer(std::size_t size)
    : m_size((size + kAlignment - 1) / kAlignment * kAlignment)
    , m_data(static_cast<char*>(std::aligned_alloc(kAlignment, m_size)))
{
    if (!m_data)
        throw std::bad_alloc();
}

void ReadBuffer::Free::operator()(char* data) const
{
    std::free(data);
}
