#ifndef DEFLATE64INFLATER_H
#define DEFLATE64INFLATER_H

#include <QString>

#include <functional>
#include <memory>

// Inflates Deflate64 ("enhanced deflate", zip compression method 9), which
// libarchive does not read: deflate with a 64 KiB window, length code 285
// taking 16 extra bits over a base of 3 (lengths up to 65538), and the
// distance codes 30 and 31 (up to 65536 back). The output is streamed in
// pieces of the caller's size, so that the caller's budgets and interrupt
// hold between them.
namespace formats {

class Deflate64Inflater
{
public:
    // Gives up to size compressed bytes: the count, 0 at their end.
    using Source = std::function<qint64(char* data, qint64 size)>;

    explicit Deflate64Inflater(Source source);
    ~Deflate64Inflater();
    Deflate64Inflater(const Deflate64Inflater&) = delete;
    Deflate64Inflater& operator=(const Deflate64Inflater&) = delete;

    // Up to size inflated bytes: the count, 0 at the end of the stream, -1
    // with the reason when the stream is damaged or cut short (or the
    // reading is interrupted).
    qint64 read(char* data, qint64 size, QString& error);

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace formats

#endif
