#ifndef INTERRUPTNOTIFIER_H
#define INTERRUPTNOTIFIER_H

#include <QObject>

class QSocketNotifier;

namespace cli {

// Turns SIGINT and SIGTERM into a Qt signal on the thread that owns the
// notifier. The handler only writes one byte into a pipe (the one thing a
// signal handler may safely do); a QSocketNotifier on the other end emits
// interrupted() from the event loop. One notifier per process.
class InterruptNotifier : public QObject
{
    Q_OBJECT

public:
    explicit InterruptNotifier(QObject* parent = nullptr);
    ~InterruptNotifier() override;

    // False when the pipe or the handlers could not be set up.
    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void interrupted(int signalNumber);

private Q_SLOTS:
    void readSignal();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace cli

#endif
